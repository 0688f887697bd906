// SPDX-License-Identifier: MIT
// The nearest entry of one colour at a time, for diffusion, where each pixel's
// colour depends on the entry chosen for the one before. The entries' terms
// (nearest_kernels.h) sit in one array per term, so a vector holds the terms
// of several entries and one pass over the palette serves one colour.
#pragma once

#include <cstdint>

#include "cpu/simd_support.h"
#include "nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

struct EntryColumns {
    alignas(32) std::int32_t redGreen[kMaxPaletteEntries];
    alignas(32) std::int32_t blueSquare[kMaxPaletteEntries];
    alignas(32) std::int32_t tie[kMaxPaletteEntries];
};

// The columns of `count` entries (1 to kMaxPaletteEntries), padded as
// DeriveNearestTerms pads.
void DeriveEntryColumns(const Rgb* entries, int count, EntryColumns& columns);

// The smallest key (nearest_kernels.h) of `pixel` over all places.
std::int32_t NearestKeyPortable(const EntryColumns& columns, const Rgb& pixel);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 std::int32_t NearestKeyAvx2(const EntryColumns& columns, const Rgb& pixel);
#endif
#if TINTSORT_HAVE_SIMD128
std::int32_t NearestKeySimd128(const EntryColumns& columns, const Rgb& pixel);
#endif

}  // namespace tintsort

namespace tintsort {

// The nearest of a palette's entries for one colour at a time, with the
// fastest kernel this build and CPU run.
class NearestOneSearch {
public:
    // `count` entries, 1 to kMaxPaletteEntries.
    NearestOneSearch(const Rgb* entries, int count);
    int Find(const Rgb& colour) const;

private:
    using Kernel = std::int32_t (*)(const EntryColumns&, const Rgb&);

    EntryColumns columns;
    int count;
    Kernel kernel;
};

}  // namespace tintsort
