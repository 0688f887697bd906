// SPDX-License-Identifier: MIT
// Without tintsort.h: its functions are declared here as a C caller's
// compiler calls them, every enum argument a 32-bit int, the same at the call.
#include "library_c_calls.h"

extern "C" {
std::int32_t tintsort_quantize(const tintsort_image* images, std::size_t image_count, std::int32_t method,
                               const tintsort_options* options, std::uint8_t* palette);
std::int32_t tintsort_remap(const tintsort_image* image, const std::uint8_t* palette, std::int32_t palette_size,
                            std::int32_t dither, const tintsort_options* options, std::uint8_t* indexes);
const char* tintsort_status_string(std::int32_t status);
}

std::int32_t QuantizeWithMethodValue(const tintsort_image* images, std::size_t imageCount, std::int32_t method,
                                     const tintsort_options* options, std::uint8_t* palette) {
    return tintsort_quantize(images, imageCount, method, options, palette);
}

std::int32_t RemapWithDitherValue(const tintsort_image* image, const std::uint8_t* palette, std::int32_t paletteSize,
                                  std::int32_t dither, const tintsort_options* options, std::uint8_t* indexes) {
    return tintsort_remap(image, palette, paletteSize, dither, options, indexes);
}

const char* StatusStringOfValue(std::int32_t status) { return tintsort_status_string(status); }
