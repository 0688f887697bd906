// SPDX-License-Identifier: MIT
#include "nearest_one.h"

#include <limits>

#include "nearest_kernels.h"

namespace tintsort {

// Finds the nearest entry of one colour by taking the smallest key over all kMaxPaletteEntries
// places. The constructor spreads the palette's terms into one array per term before it picks a
// kernel, and Find turns the kernel's smallest key back into an index. The key carries its own
// index, so a kernel needs neither the entry count nor a second running value.
void DeriveEntryColumns(const Rgb* entries, int count, EntryColumns& columns) {
    NearestTerms terms[kMaxPaletteEntries];
    DeriveNearestTerms(entries, count, terms);
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        columns.redGreen[i] = terms[i].redGreen;
        columns.blueSquare[i] = terms[i].blueSquare;
        columns.tie[i] = terms[i].tie;
    }
}

std::int32_t NearestKeyPortable(const EntryColumns& columns, const Rgb& pixel) {
    const std::int32_t red = CentredScaled(pixel.red);
    const std::int32_t green = CentredScaled(pixel.green);
    const std::int32_t blue = CentredScaled(pixel.blue);
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        const std::int32_t key = HighHalf(columns.blueSquare[i]) * 256 + columns.tie[i] +
                                 red * LowHalf(columns.redGreen[i]) + green * HighHalf(columns.redGreen[i]) +
                                 blue * LowHalf(columns.blueSquare[i]);
        // Between equal distances the low byte decides: it is 255 - index, so the higher index has
        // the smaller key and wins.
        best = key < best ? key : best;
    }
    return best;
}

}  // namespace tintsort

namespace tintsort {

NearestOneSearch::NearestOneSearch(const Rgb* entries, int entryCount)
    : columns{}, count(entryCount), kernel(NearestKeyPortable) {
    DeriveEntryColumns(entries, count, columns);
#if TINTSORT_HAVE_AVX2
    if (Avx2Usable()) kernel = NearestKeyAvx2;
#endif
#if TINTSORT_HAVE_SIMD128
    kernel = NearestKeySimd128;
#endif
}

int NearestOneSearch::Find(const Rgb& colour) const {
    // The low byte of a key is 255 - index; places past the last entry repeat it.
    const int index = static_cast<unsigned char>(~kernel(columns, colour));
    // With 10 entries, a low byte of 240 gives index 15, a padded place, and so entry 9.
    return index < count ? index : count - 1;
}

}  // namespace tintsort
