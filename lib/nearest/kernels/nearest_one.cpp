// SPDX-License-Identifier: MIT
#include "nearest_one.h"

#include <cstring>
#include <limits>

#include "nearest_kernels.h"

namespace tintsort {

// Finds the nearest entry of one colour at a time. The palette's terms are laid out in columns
// once, a kernel reduces them to one key for the colour, and Find turns that key into an index.
ColumnPalette::ColumnPalette(const Rgb* source, int entryCount)
    : redGreen{}, blueSquare{}, tie{}, entries{}, count(entryCount) {
    std::memcpy(entries, source, static_cast<std::size_t>(count) * sizeof(Rgb));
    NearestTerms terms[kMaxPaletteEntries];
    DeriveNearestTerms(entries, count, terms);
    // Every place is copied, padding included, since the centred search scans them all whatever
    // the count.
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        redGreen[i] = terms[i].redGreen;
        blueSquare[i] = terms[i].blueSquare;
        tie[i] = terms[i].tie;
    }
}

std::int32_t NearestOnePlain(const ColumnPalette& palette, const Rgb& colour) {
    // Entry 5 gives key 250, whose inverted low byte is 5 again.
    return kMaxPaletteEntries - 1 - NearestPlain(palette.entries, palette.count, colour);
}

std::int32_t NearestOneAutoVector(const ColumnPalette& palette, const Rgb& colour) {
    const std::int32_t red = CentredScaled(colour.red);
    const std::int32_t green = CentredScaled(colour.green);
    const std::int32_t blue = CentredScaled(colour.blue);
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        const NearestTerms entry{palette.redGreen[i], palette.blueSquare[i], palette.tie[i]};
        const std::int32_t key = EntryKey(entry, red, green, blue);
        // Ties differ at every place, so no two keys are equal and the scan order cannot change
        // the result.
        best = key < best ? key : best;
    }
    return best;
}

NearestOneSearch::NearestOneSearch(const Rgb* entries, int count, NearestOneKernel* chosen)
    : palette(entries, count), kernel(chosen) {}

int NearestOneSearch::Find(const Rgb& colour) const { return IndexOfKey(kernel(palette, colour), palette.count); }

}  // namespace tintsort
