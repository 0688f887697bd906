// SPDX-License-Identifier: MIT
#include "alpha_rule.h"

namespace tintsort {

ClassedPalette::ClassedPalette(const Rgba* palette, int entryCount)
    : entries(palette), count(entryCount), members{}, sizes{} {
    for (int i = 0; i < count; ++i) {
        const AlphaClass entryClass = ClassOf(entries[i].alpha);
        members[entryClass][sizes[entryClass]++] = i;
    }
}

int ClassedPalette::Nearest(const Rgba& colour, AlphaClass pixelClass) const {
    const bool own = sizes[pixelClass] > 0;
    const int n = own ? sizes[pixelClass] : count;
    std::int64_t best = -1;
    int bestIndex = 0;
    for (int k = 0; k < n; ++k) {
        const int i = own ? members[pixelClass][k] : k;
        const std::int64_t distance = AlphaDistance(colour, entries[i]);
        if (best < 0 || distance <= best) {
            best = distance;
            bestIndex = i;
        }
    }
    return bestIndex;
}

}  // namespace tintsort
