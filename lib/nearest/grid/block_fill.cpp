// SPDX-License-Identifier: MIT
#include "block_fill.h"

#include <algorithm>
#include <limits>

namespace tintsort {

// Finds the nearest candidate for each of a block's 64 colours in turn, keeping the smallest key
// and reading the palette index back out of it.
void FillBlockPlain(const NearestTerms* candidates, int count, const Rgb& corner, unsigned char* block) {
    constexpr int mask = (1 << kBlockShift) - 1;
    for (int place = 0; place < kBlockColours; ++place) {
        // Place 27 is 3 + 4 x 2 + 16 x 1: red offset 3, green 2, blue 1.
        const std::int32_t red = CentredScaled(static_cast<unsigned char>(corner.red + (place & mask)));
        const std::int32_t green = CentredScaled(static_cast<unsigned char>(corner.green + (place >> kBlockShift & mask)));
        // Blue needs no mask, as place stays below 64.
        const std::int32_t blue = CentredScaled(static_cast<unsigned char>(corner.blue + (place >> 2 * kBlockShift)));
        std::int32_t best = std::numeric_limits<std::int32_t>::max();
        for (int c = 0; c < count; ++c) {
            best = std::min(best, EntryKey(candidates[c], red, green, blue));
        }
        // The candidates are real entries, never the places past the last.
        block[place] = static_cast<unsigned char>(IndexOfKey(best, kMaxPaletteEntries));
    }
}

}  // namespace tintsort
