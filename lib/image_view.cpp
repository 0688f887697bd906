// SPDX-License-Identifier: MIT
#include "image_view.h"

#include <cstring>

#include "pixels/pixel_order.h"

namespace tintsort {

namespace {

// Checks a caller's image once, then reads stretches of its rows as packed red-green-blue pixels
// or alpha bytes. CheckImage fills the view that the other methods work from, and they repeat none
// of its checks, so it has to succeed first. Rows are found by the stride in bytes, pixels within
// a row by 3 or 4 bytes according to the layout.
int BytesPerPixel(tintsort_layout layout) {
    return layout == TINTSORT_LAYOUT_RGB || layout == TINTSORT_LAYOUT_BGR ? 3 : 4;
}

bool KnownLayout(std::int32_t layout) {
    return layout >= TINTSORT_LAYOUT_RGB && layout <= TINTSORT_LAYOUT_BGRA_ALPHA;
}

}  // namespace

// With one row or none the stride separates nothing, so padding after the row does not matter.
bool ImageView::IsPackedRgb() const {
    return layout == TINTSORT_LAYOUT_RGB && (height <= 1 || stride == 3 * std::ptrdiff_t{width});
}

void ImageView::ReadRow(int y, int x, int n, Rgb* out) const {
    const int size = BytesPerPixel(layout);
    const unsigned char* from = pixels + y * stride + std::ptrdiff_t{x} * size;
    auto* to = reinterpret_cast<unsigned char*>(out);
    switch (layout) {
        case TINTSORT_LAYOUT_RGB:
            std::memcpy(to, from, 3 * static_cast<std::size_t>(n));
            return;
        case TINTSORT_LAYOUT_BGR:
            SwapOuterBytes(from, to, n);
            return;
        case TINTSORT_LAYOUT_RGBA:
        case TINTSORT_LAYOUT_BGRA:
        case TINTSORT_LAYOUT_RGBA_ALPHA:
        case TINTSORT_LAYOUT_BGRA_ALPHA: {
            // Red and blue sit at bytes 0 and 2 in either order, so blue is at 2 - red: a BGRA
            // pixel 10, 20, 30 gives red 30 and blue 10.
            const int red = layout == TINTSORT_LAYOUT_RGBA || layout == TINTSORT_LAYOUT_RGBA_ALPHA ? 0 : 2;
            for (int i = 0; i < n; ++i) {
                out[i] = Rgb{from[4 * i + red], from[4 * i + 1], from[4 * i + 2 - red]};
            }
            return;
        }
    }
}

bool ImageView::HasAlpha() const {
    return layout == TINTSORT_LAYOUT_RGBA_ALPHA || layout == TINTSORT_LAYOUT_BGRA_ALPHA;
}

void ImageView::ReadAlpha(int y, int x, int n, unsigned char* out) const {
    const unsigned char* from = pixels + y * stride + std::ptrdiff_t{x} * 4 + 3;
    for (int i = 0; i < n; ++i) out[i] = from[4 * i];
}

tintsort_status CheckImage(const tintsort_image* image, ImageView& view) {
    if (image == nullptr || image->width < 0 || image->height < 0 || !KnownLayout(image->layout)) {
        return TINTSORT_INVALID_ARGUMENT;
    }
    const auto layout = static_cast<tintsort_layout>(image->layout);
    // In 64 bits, as 4 bytes a pixel overflow an int from a width of 536,870,912.
    const std::int64_t rowBytes = std::int64_t{image->width} * BytesPerPixel(layout);
    const bool empty = image->width == 0 || image->height == 0;
    // An empty image reads no pixel, so its pointer and stride may be anything.
    if (!empty && (image->pixels == nullptr || image->stride < rowBytes)) {
        return TINTSORT_INVALID_ARGUMENT;
    }
    // Pixels, not bytes: width x height fits 64 bits, three times it may not.
    if (std::int64_t{image->width} * image->height > kMaxPixelBytes / 3) return TINTSORT_TOO_LARGE;
    // Written only on success. It holds the caller's pointer, not a copy, so the pixels must
    // outlive the view.
    view = ImageView{static_cast<const unsigned char*>(image->pixels), image->width, image->height, image->stride,
                     layout};
    return TINTSORT_OK;
}

}  // namespace tintsort
