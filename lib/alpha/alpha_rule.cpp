// SPDX-License-Identifier: MIT
#include "alpha_rule.h"

#include <algorithm>

namespace tintsort {

ClassedPalette::ClassedPalette(const Rgba* palette, int entryCount)
    : entries(palette), count(entryCount), members{}, sizes{} {
    for (int i = 0; i < count; ++i) {
        const AlphaClass entryClass = ClassOf(entries[i].alpha);
        members[entryClass][sizes[entryClass]++] = i;
    }
    const int* translucent = members[kTranslucent];
    std::copy(translucent, translucent + sizes[kTranslucent], byAlpha);
    std::stable_sort(byAlpha, byAlpha + sizes[kTranslucent],
                     [&](int a, int b) { return entries[a].alpha < entries[b].alpha; });
}

int ClassedPalette::NearestTranslucent(const Rgba& colour) const {
    // Per channel x^2 + (x - y)^2 is at least y^2 / 2, y = 255 x (the alphas'
    // difference): D is at least 3 y^2 / 2, which grows away from the
    // colour's alpha. An entry is passed over only when that bound exceeds
    // the best D so far, so every entry of the least D is still weighed.
    const int n = sizes[kTranslucent];
    const int start = static_cast<int>(
        std::lower_bound(byAlpha, byAlpha + n, colour.alpha, [&](int i, int a) { return entries[i].alpha < a; }) -
        byAlpha);
    std::int64_t best = -1;
    int bestIndex = 0;
    auto weigh = [&](int i) {
        const std::int64_t y = 255 * (int{colour.alpha} - int{entries[i].alpha});
        if (best >= 0 && 3 * y * y > 2 * best) return false;
        const std::int64_t distance = AlphaDistance(colour, entries[i]);
        if (best < 0 || distance < best || (distance == best && i > bestIndex)) {
            best = distance;
            bestIndex = i;
        }
        return true;
    };
    for (int k = start; k < n && weigh(byAlpha[k]); ++k) {
    }
    for (int k = start - 1; k >= 0 && weigh(byAlpha[k]); --k) {
    }
    return bestIndex;
}

int ClassedPalette::Nearest(const Rgba& colour, AlphaClass pixelClass) const {
    if (pixelClass == kTranslucent && sizes[kTranslucent] > 0) return NearestTranslucent(colour);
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
