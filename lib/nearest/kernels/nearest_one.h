// SPDX-License-Identifier: MIT
// The nearest entry of one colour at a time, for diffusion, where each pixel's
// colour depends on the entry chosen for the one before. The centred versions
// read the entries' terms (nearest_kernels.h) in one array per term, so a
// vector holds the terms of several entries and one pass over the palette
// serves one colour.
#pragma once

#include <cstdint>

#include "cpu/kernel_table.h"
#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

// A palette as the one-colour kernels read it: the entries for the plain
// version, their terms in columns for the others.
struct ColumnPalette {
    // `count` entries, 1 to kMaxPaletteEntries; the columns are padded as
    // DeriveNearestTerms pads.
    ColumnPalette(const Rgb* entries, int count);

    alignas(32) std::int32_t redGreen[kMaxPaletteEntries];
    alignas(32) std::int32_t blueSquare[kMaxPaletteEntries];
    alignas(32) std::int32_t tie[kMaxPaletteEntries];
    Rgb entries[kMaxPaletteEntries];
    int count;
};

// A key whose low byte names the nearest entry of `colour` (IndexOfKey): the
// centred versions give the smallest EntryKey over all places, the plain one
// 255 - NearestPlain.
using NearestOneKernel = std::int32_t(const ColumnPalette& palette, const Rgb& colour);
std::int32_t NearestOnePlain(const ColumnPalette& palette, const Rgb& colour);
std::int32_t NearestOneAutoVector(const ColumnPalette& palette, const Rgb& colour);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 std::int32_t NearestOneAvx2(const ColumnPalette& palette, const Rgb& colour);
#endif
#if TINTSORT_HAVE_SIMD128
std::int32_t NearestOneSimd128(const ColumnPalette& palette, const Rgb& colour);
#endif

inline constexpr KernelVersion<NearestOneKernel> kNearestOneKernels[] = {
    TINTSORT_AVX2_VERSION(NearestOneAvx2)
    TINTSORT_SIMD128_VERSION(NearestOneSimd128)
    TINTSORT_AUTO_VECTOR_VERSION(NearestOneAutoVector)
    TINTSORT_PLAIN_VERSION(NearestOnePlain)
};

class NearestOneSearch {
public:
    // `count` entries, 1 to kMaxPaletteEntries; `kernel` is one of
    // kNearestOneKernels.
    NearestOneSearch(const Rgb* entries, int count, NearestOneKernel* kernel = FirstUsable(kNearestOneKernels));
    int Find(const Rgb& colour) const;

private:
    ColumnPalette palette;
    NearestOneKernel* kernel;
};

}  // namespace tintsort
