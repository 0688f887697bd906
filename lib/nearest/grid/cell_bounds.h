// SPDX-License-Identifier: MIT
// Distances between a box of colours and an entry, and the test that one entry
// beats another at every colour of a box. All integer: the grid's candidate
// lists must hold exactly the entries that the nearest rule can choose.
#pragma once

#include <algorithm>

#include "pixels/rgb.h"

namespace tintsort {

// The colours lo..hi (inclusive) of every channel: red, green, blue.
struct ColourBox {
    int lo[3];
    int hi[3];
};

// A palette entry as the bounds read it: its colour and its palette index.
struct BoundEntry {
    int channel[3];
    int index;
};

inline BoundEntry MakeBoundEntry(const Rgb& colour, int index) { return {{colour.red, colour.green, colour.blue}, index}; }

// The least squared distance from any colour of the box to the entry.
inline int MinDistance(const ColourBox& box, const BoundEntry& e) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        const int d = std::max({0, box.lo[k] - e.channel[k], e.channel[k] - box.hi[k]});
        sum += d * d;
    }
    return sum;
}

// The greatest squared distance from any colour of the box to the entry.
inline int MaxDistance(const ColourBox& box, const BoundEntry& e) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        const int d = std::max(e.channel[k] - box.lo[k], box.hi[k] - e.channel[k]);
        sum += d * d;
    }
    return sum;
}

// Twice the distance to the box's centre, squared: the order in which the
// entries likeliest to beat the others are tried.
inline int CentreDistance(const ColourBox& box, const BoundEntry& e) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        const int d = 2 * e.channel[k] - box.lo[k] - box.hi[k];
        sum += d * d;
    }
    return sum;
}

// True when f wins over e by the nearest rule at every colour c of the box:
// nearer, or as near with the higher index. The difference
// d(c,e) - d(c,f) = sum over channels of (e - f)(e + f - 2c) is linear in c,
// so its least value over the box is at the corner that takes hi where
// e > f and lo elsewhere: (e - f)(e + f - 2 lo) - 2 (hi - lo) max(e - f, 0)
// per channel. That corner is a colour of the box, so the test is exact.
inline bool BeatsEverywhere(const ColourBox& box, const BoundEntry& f, const BoundEntry& e) {
    int least = 0;
    for (int k = 0; k < 3; ++k) {
        const int diff = e.channel[k] - f.channel[k];
        least += diff * (e.channel[k] + f.channel[k] - 2 * box.lo[k]) - 2 * (box.hi[k] - box.lo[k]) * std::max(diff, 0);
    }
    return least > 0 || (least == 0 && f.index > e.index);
}

}  // namespace tintsort
