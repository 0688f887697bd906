// SPDX-License-Identifier: MIT
// Pictures from the bytes of a file, the format told by its first bytes:
// PNG (every bit depth and colour type, interlaced or not), JPEG and 24-bit
// BMP. Samples are taken as stored: 16-bit ones reduced to their high byte,
// gamma and colour profiles ignored; the picture is turned as its EXIF
// orientation says (JPEG, or PNG's eXIf chunk) unless told not to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "alpha.h"
#include "picture.h"

namespace tintsort::program {

using ByteSpan = std::span<const std::uint8_t>;

// The dimensions a file declares, read from its header alone; nothing when
// it is not a picture or its header is cut short.
std::optional<Dimensions> ProbeDimensions(ByteSpan file);
// Whether the file may decode with alpha (4 bytes a pixel unless flattened
// onto a background), from its header and the chunks before its pixel data.
bool MayHaveAlpha(ByteSpan file);

struct DecodeOptions {
    std::optional<Colour> background;  // for pixels that are not opaque
    std::int64_t maxPixels = kMaxPixels;
    bool orient = true;  // false: the rows as stored, whatever the EXIF orientation
    int threads = 1;     // at most; the same pixels for any count
};

// Throws FileError with the reason when the bytes are not a picture, are
// truncated or corrupt, or have more pixels than allowed (checked before any
// large allocation). Transparency is kept (4 bytes a pixel) unless a
// background is given.
Picture DecodePicture(ByteSpan file, const DecodeOptions& options);

}  // namespace tintsort::program
