// SPDX-License-Identifier: MIT
// File rows hold each pixel as blue, green, red; memory holds red, green,
// blue. Turning one order into the other reverses each 3-byte group, so one
// routine serves both the loader and the writer.
#pragma once

#include <cstdint>

#include "cpu/kernel_table.h"

namespace tintsort {

// Writes the `pixels` 3-byte groups of `from` to `to` with the first and
// third byte of each group swapped. The two ranges must not overlap.
void SwapOuterBytes(const unsigned char* from, unsigned char* to, std::int64_t pixels);

using SwapOuterBytesKernel = void(const unsigned char* from, unsigned char* to, std::int64_t pixels);
void SwapOuterBytesPlain(const unsigned char* from, unsigned char* to, std::int64_t pixels);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void SwapOuterBytesAvx2(const unsigned char* from, unsigned char* to, std::int64_t pixels);
#endif

inline constexpr KernelVersion<SwapOuterBytesKernel> kSwapOuterBytesKernels[] = {
    TINTSORT_AVX2_VERSION(SwapOuterBytesAvx2)
    TINTSORT_PLAIN_VERSION(SwapOuterBytesPlain)
};

}  // namespace tintsort
