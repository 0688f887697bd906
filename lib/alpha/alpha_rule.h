// SPDX-License-Identifier: MIT
// The rules of colours with alpha (tintsort.h, Transparency): the three
// classes, the distance D of both composites, and the nearest entry within a
// pixel's class.
#pragma once

#include <cstdint>

#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

struct Rgba {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char alpha;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum AlphaClass : unsigned char { kTransparent = 0, kTranslucent = 1, kOpaque = 2 };
constexpr int kAlphaClasses = 3;

inline AlphaClass ClassOf(unsigned char alpha) {
    return alpha == 0 ? kTransparent : alpha == 255 ? kOpaque : kTranslucent;
}

// D between opaque colours over their squared distance over red, green and blue.
constexpr std::int64_t kOpaqueDistanceScale = 2 * 255 * 255;

inline std::int64_t AlphaDistance(const Rgba& p, const Rgba& q) {
    const int channelsP[3] = {p.red, p.green, p.blue};
    const int channelsQ[3] = {q.red, q.green, q.blue};
    const std::int64_t alphaStep = 255 * (int{p.alpha} - int{q.alpha});
    std::int64_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        const std::int64_t overBlack = channelsP[c] * p.alpha - channelsQ[c] * q.alpha;
        const std::int64_t overWhite = overBlack - alphaStep;
        sum += overBlack * overBlack + overWhite * overWhite;
    }
    return sum;
}

// A palette's entries sorted by class: the indexes of each class, ascending.
struct ClassedPalette {
    explicit ClassedPalette(const Rgba* palette, int count);

    // The nearest entry of `colour` for a pixel of class `pixelClass`: least
    // D among that class's entries (all entries when it has none), ties to
    // the highest index. The translucent entries are searched outwards along
    // an axis of their spread, the others exhaustively.
    int Nearest(const Rgba& colour, AlphaClass pixelClass) const;
    // The same for a translucent colour when the palette has translucent
    // entries, `hint` one of them likely near (the answer does not depend
    // on it; a near one makes the search short).
    int NearestTranslucent(const Rgba& colour, int hint) const;

    const Rgba* entries;
    int count;
    int members[kAlphaClasses][kMaxPaletteEntries];
    int sizes[kAlphaClasses];

private:
    // A colour's place on the axis: the axis times its composites' six values.
    std::int64_t Key(const Rgba& colour) const;
    // The first place in `sorted` of a key at least `key`.
    int Start(std::int64_t key) const;

    // Integer steps along the axis of the translucent entries' widest
    // spread, and their squared length.
    std::int64_t axis[6];
    std::int64_t axisLength2;
    // The translucent entries in increasing key, and their keys.
    int sorted[kMaxPaletteEntries];
    std::int64_t keys[kMaxPaletteEntries];
};

}  // namespace tintsort
