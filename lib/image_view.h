// SPDX-License-Identifier: MIT
// A caller's image as the core reads it: checked once at the boundary, then
// read row by row as packed red-green-blue pixels whatever its layout, and
// its alpha apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/max_pixel_bytes.h"
#include "pixels/rgb.h"
#include "tintsort.h"

namespace tintsort {

struct ImageView {
    const unsigned char* pixels;
    int width;
    int height;
    std::ptrdiff_t stride;
    tintsort_layout layout;

    std::int64_t PixelCount() const { return std::int64_t{width} * height; }
    // True when the rows are one run of packed red-green-blue pixels.
    bool IsPackedRgb() const;
    // Pixels x to x + n - 1 of row y into `out`.
    void ReadRow(int y, int x, int n, Rgb* out) const;
    // True for the layouts whose fourth byte is alpha.
    bool HasAlpha() const;
    // The alpha of pixels x to x + n - 1 of row y into `out`; HasAlpha() only.
    void ReadAlpha(int y, int x, int n, unsigned char* out) const;
};

// TINTSORT_OK and `view` for a well-formed image, or why not: invalid
// argument for a null image or pixels, a negative size, an unknown layout or
// a stride below a row; too large past kMaxPixelBytes.
tintsort_status CheckImage(const tintsort_image* image, ImageView& view);

}  // namespace tintsort
