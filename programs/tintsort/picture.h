// SPDX-License-Identifier: MIT
// A decoded picture as the program holds it: red-green-blue bytes, or
// red-green-blue-alpha when it has transparency, rows packed top row first,
// and the failure that ends the work on one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tintsort.h>

namespace tintsort::program {

using Bytes = std::vector<std::uint8_t>;

struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Only for dimensions within a limit (WithinLimit): a header's may be
    // 2^32 - 1 each, whose product no 64-bit integer holds.
    std::int64_t Pixels() const { return width * height; }
};

// The library's limit on pixel bytes held at once: a larger picture is
// refused from its header, before anything of its size is allocated.
constexpr std::int64_t kMaxPixelBytes = TINTSORT_MAX_PIXEL_BYTES;

// Ends the work on one file; `what()` is the reason shown after "FILE: ".
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& reason) : std::runtime_error(reason) {}
};

// Ends the work on one file without a line of its own: standard output's
// reader has gone, and a filter whose pipe closed ends quietly.
class ReaderGone : public FileError {
public:
    ReaderGone() : FileError("standard output's reader has gone") {}
};

// The most pixels a picture may have.
constexpr std::int64_t kMaxPixels = kMaxPixelBytes / 3;

// Whether a picture of `size` has at most `maxPixels` pixels, found without
// overflow whatever the dimensions.
bool WithinLimit(Dimensions size, std::int64_t maxPixels = kMaxPixels);

// Throws FileError when the picture has more than `maxPixels` pixels.
void CheckDimensions(Dimensions size, std::int64_t maxPixels = kMaxPixels);

class Picture {
public:
    Picture() = default;
    // Room for the pixels, 3 bytes each or 4 `withAlpha`, left
    // uninitialised: every decoder writes them all. Throws FileError past the
    // limit.
    explicit Picture(Dimensions size, bool withAlpha = false);

    std::int32_t width() const { return w; }
    std::int32_t height() const { return h; }
    std::size_t PixelCount() const { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }
    // Bytes a pixel: 3, or 4 with alpha.
    int PixelBytes() const { return channels; }
    bool HasAlpha() const { return channels == 4; }
    std::uint8_t* Row(std::int64_t y) {
        return rgb.get() + static_cast<std::size_t>(channels) * static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    }
    std::uint8_t* data() { return rgb.get(); }
    const std::uint8_t* data() const { return rgb.get(); }
    tintsort_image Image() const;

private:
    std::int32_t w = 0;
    std::int32_t h = 0;
    int channels = 3;
    std::unique_ptr<std::uint8_t[]> rgb;
};

}  // namespace tintsort::program
