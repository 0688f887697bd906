// SPDX-License-Identifier: MIT
// The nearest rule every mapping follows: the entry with the least squared
// distance over red, green and blue, equal weights; among equally near
// entries the highest index. It is written here only: the plain version of
// every nearest kernel runs this loop, and the faster ones are tested
// against it.
#pragma once

#include "pixels/rgb.h"

namespace tintsort {

// Entries a palette holds at most.
constexpr int kMaxPaletteEntries = 256;

inline int SquaredDistance(const Rgb& a, const Rgb& b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

// Larger than the greatest distance, 3 x 255^2, so entry 0 always replaces it.
constexpr int kBeyondEveryDistance = 0x30000;

// Index of the nearest of `count` entries (1 to kMaxPaletteEntries).
inline int NearestPlain(const Rgb* entries, int count, const Rgb& pixel) {
    int bestDistance = kBeyondEveryDistance;
    int bestIndex = 0;
    for (int i = 0; i < count; ++i) {
        const int distance = SquaredDistance(pixel, entries[i]);
        if (distance <= bestDistance) {
            bestDistance = distance;
            bestIndex = i;
        }
    }
    return bestIndex;
}

}  // namespace tintsort
