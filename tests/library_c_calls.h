// SPDX-License-Identifier: MIT
// The library's calls with any int where the header has an enum, as a C
// caller may pass them: in C any int converts to an enum type, while C++ may
// not even form an enum value outside its enumerators' range. Each returns
// the status the library returned.
#pragma once

#include <cstddef>
#include <cstdint>

struct tintsort_image;
struct tintsort_options;

std::int32_t QuantizeWithMethodValue(const tintsort_image* images, std::size_t imageCount, std::int32_t method,
                                     const tintsort_options* options, std::uint8_t* palette);
std::int32_t RemapWithDitherValue(const tintsort_image* image, const std::uint8_t* palette, std::int32_t paletteSize,
                                  std::int32_t dither, const tintsort_options* options, std::uint8_t* indexes);
const char* StatusStringOfValue(std::int32_t status);
