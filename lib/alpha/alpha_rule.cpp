// SPDX-License-Identifier: MIT
#include "alpha_rule.h"

#include <algorithm>
#include <cmath>

namespace tintsort {

namespace {

// The six values whose squared differences D sums: each channel over black
// and over white, times 255.
void CompositesOf(const Rgba& c, std::int64_t values[6]) {
    const int channels[3] = {c.red, c.green, c.blue};
    for (int k = 0; k < 3; ++k) {
        values[k] = std::int64_t{channels[k]} * c.alpha;
        values[k + 3] = values[k] + 255 * (255 - int{c.alpha});
    }
}

// The axis of the widest spread of `n` points of six values, by power
// iteration, as integers of at most 64: only how short the searches are
// depends on it, never what they find. Over black minus over white (the
// alpha) when the points do not spread.
void WidestAxis(const std::int64_t (*points)[6], int n, std::int64_t axis[6]) {
    double mean[6] = {};
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 6; ++k) mean[k] += static_cast<double>(points[i][k]) / n;
    }
    double spread[6][6] = {};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) {
                spread[j][k] += (static_cast<double>(points[i][j]) - mean[j]) * (static_cast<double>(points[i][k]) - mean[k]);
            }
        }
    }
    double v[6] = {1, 1, 1, -1, -1, -1};
    double largest = 0;
    for (int round = 0; round < 16; ++round) {
        double next[6] = {};
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) next[j] += spread[j][k] * v[k];
        }
        largest = 0;
        for (const double x : next) largest = std::max(largest, std::abs(x));
        if (!(largest > 0)) break;
        for (int k = 0; k < 6; ++k) v[k] = next[k] / largest;
    }
    std::int64_t length2 = 0;
    for (int k = 0; k < 6; ++k) {
        axis[k] = largest > 0 ? static_cast<std::int64_t>(std::lround(64 * v[k])) : (k < 3 ? 1 : -1);
        length2 += axis[k] * axis[k];
    }
    if (length2 == 0) {
        for (int k = 0; k < 6; ++k) axis[k] = k < 3 ? 1 : -1;
    }
}

}  // namespace

ClassedPalette::ClassedPalette(const Rgba* palette, int entryCount)
    : entries(palette), count(entryCount), members{}, sizes{} {
    for (int i = 0; i < count; ++i) {
        const AlphaClass entryClass = ClassOf(entries[i].alpha);
        members[entryClass][sizes[entryClass]++] = i;
    }
    const int n = sizes[kTranslucent];
    std::int64_t points[kMaxPaletteEntries][6];
    for (int k = 0; k < n; ++k) CompositesOf(entries[members[kTranslucent][k]], points[k]);
    WidestAxis(points, n, axis);
    axisLength2 = 0;
    for (const std::int64_t step : axis) axisLength2 += step * step;
    std::int64_t byEntry[kMaxPaletteEntries];
    for (int k = 0; k < n; ++k) {
        sorted[k] = members[kTranslucent][k];
        byEntry[sorted[k]] = Key(entries[sorted[k]]);
    }
    std::stable_sort(sorted, sorted + n, [&](int a, int b) { return byEntry[a] < byEntry[b]; });
    for (int k = 0; k < n; ++k) keys[k] = byEntry[sorted[k]];
}

std::int64_t ClassedPalette::Key(const Rgba& colour) const {
    std::int64_t values[6];
    CompositesOf(colour, values);
    std::int64_t key = 0;
    for (int k = 0; k < 6; ++k) key += axis[k] * values[k];
    return key;
}

int ClassedPalette::Start(std::int64_t key) const {
    return static_cast<int>(std::lower_bound(keys, keys + sizes[kTranslucent], key) - keys);
}

int ClassedPalette::NearestTranslucent(const Rgba& colour, int hint) const {
    // D is the squared distance of the six composite values, so the squared
    // difference of two keys is at most the axis's squared length times D
    // (Cauchy-Schwarz), and grows away from the colour's key. An entry is
    // passed over only when that bound exceeds the best D so far, so every
    // entry of the least D is still weighed.
    const int n = sizes[kTranslucent];
    const std::int64_t key = Key(colour);
    const int start = Start(key);
    std::int64_t best = AlphaDistance(colour, entries[hint]);
    int bestIndex = hint;
    auto weigh = [&](int k) {
        const std::int64_t apart = key - keys[k];
        if (apart * apart > axisLength2 * best) return false;
        const int i = sorted[k];
        const std::int64_t distance = AlphaDistance(colour, entries[i]);
        if (distance < best || (distance == best && i > bestIndex)) {
            best = distance;
            bestIndex = i;
        }
        return true;
    };
    for (int k = start; k < n && weigh(k); ++k) {
    }
    for (int k = start - 1; k >= 0 && weigh(k); --k) {
    }
    return bestIndex;
}

int ClassedPalette::Nearest(const Rgba& colour, AlphaClass pixelClass) const {
    if (pixelClass == kTranslucent && sizes[kTranslucent] > 0) {
        return NearestTranslucent(colour, sorted[std::min(Start(Key(colour)), sizes[kTranslucent] - 1)]);
    }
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
