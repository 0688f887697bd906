// SPDX-License-Identifier: MIT
// The messages of the BMP loader and writer, printed without a line break;
// %s is the path. One text a line, as programs/classic/texts.h says.
#pragma once

#include <string>

namespace tintsort::bmp {

inline constexpr char kFileOpenError[] = "File %s open error!";
inline constexpr char kNot24Bits[] = "Bitmap %s must be 24 bpp!";
inline constexpr char kInvalidDimensions[] = "Bitmap %s has invalid dimensions!";
inline constexpr char kCannotCreateBitmap[] = "Cannot create bitmap file %s!";
inline constexpr char kCannotWriteBitmap[] = "Cannot write bitmap file %s!";

// A text as printed for `path`, for the checks that compare output with it.
inline std::string WithPath(const char* text, const std::string& path) {
    std::string out = text;
    out.replace(out.find("%s"), 2, path);
    return out;
}

}  // namespace tintsort::bmp
