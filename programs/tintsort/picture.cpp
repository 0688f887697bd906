// SPDX-License-Identifier: MIT
#include "picture.h"

namespace tintsort::program {

// Bounds a picture's size before its pixels are allocated. WithinLimit divides rather than
// multiplies, so no product can overflow: a limit of 100 at width 30 allows 100 / 30 = 3 rows.
// Zero width is tested first, as it cannot divide. The Picture constructor relies on
// CheckDimensions to throw.
bool WithinLimit(Dimensions size, std::int64_t maxPixels) {
    return size.width >= 0 && size.height >= 0 && (size.width == 0 || size.height <= maxPixels / size.width);
}

void CheckDimensions(Dimensions size, std::int64_t maxPixels) {
    if (!WithinLimit(size, maxPixels)) {
        throw FileError("dimensions " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                        " are past the limit of " + std::to_string(maxPixels) + " pixels");
    }
}

Picture::Picture(Dimensions size, bool withAlpha) {
    CheckDimensions(size);
    w = static_cast<std::int32_t>(size.width);
    h = static_cast<std::int32_t>(size.height);
    channels = withAlpha ? 4 : 3;
    // PixelCount reads `w` and `h`, so they must be set first.
    rgb = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(channels) * PixelCount());
}

tintsort_image Picture::Image() const {
    // The image borrows the pixels and must not outlive this Picture.
    return tintsort_image{rgb.get(), w, h, static_cast<std::ptrdiff_t>(channels) * w,
                          HasAlpha() ? TINTSORT_LAYOUT_RGBA_ALPHA : TINTSORT_LAYOUT_RGB};
}

}  // namespace tintsort::program
