// SPDX-License-Identifier: MIT
// The nearest entries of all the colours of one block of the grid
// (palette_grid.h) among a few candidates, in one pass over the candidates:
// the block kernels' keys (nearest_kernels.h) with the block's colours in the
// lanes.
#pragma once

#include "cpu/kernel_table.h"
#include "nearest/kernels/nearest_kernels.h"
#include "pixels/rgb.h"

namespace tintsort {

// A block is 4 colours wide in each channel; a colour's place in it is
// dr + 4 dg + 16 db for its offsets from the block's corner.
constexpr int kBlockShift = 2;
constexpr int kBlockColours = 1 << 3 * kBlockShift;

// block[place] = the index of the candidate with the smallest key for the
// colour at `place` from `corner` (each channel a multiple of 4), for
// `count` candidates (1 or more).
using FillBlockKernel = void(const NearestTerms* candidates, int count, const Rgb& corner, unsigned char* block);
void FillBlockPlain(const NearestTerms* candidates, int count, const Rgb& corner, unsigned char* block);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void FillBlockAvx2(const NearestTerms* candidates, int count, const Rgb& corner, unsigned char* block);
#endif

inline constexpr KernelVersion<FillBlockKernel> kFillBlockKernels[] = {
    TINTSORT_AVX2_VERSION(FillBlockAvx2)
    TINTSORT_PLAIN_VERSION(FillBlockPlain)
};

}  // namespace tintsort
