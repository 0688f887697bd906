// SPDX-License-Identifier: MIT
// File rows hold each pixel as blue, green, red; memory holds red, green,
// blue. Turning one order into the other reverses each 3-byte group, so one
// routine serves both the loader and the writer.
#pragma once

#include <cstdint>

#include "cpu/simd_support.h"

namespace tintsort {

// Writes the `pixels` 3-byte groups of `from` to `to` with the first and
// third byte of each group swapped. The two ranges must not overlap.
void SwapOuterBytes(const unsigned char* from, unsigned char* to, std::int64_t pixels);

// The plain loop and, where compiled in, the vector one (for tests that
// compare them); SwapOuterBytes picks the fastest this CPU runs.
void SwapOuterBytesPlain(const unsigned char* from, unsigned char* to, std::int64_t pixels);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void SwapOuterBytesAvx2(const unsigned char* from, unsigned char* to, std::int64_t pixels);
#endif

}  // namespace tintsort
