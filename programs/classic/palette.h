// SPDX-License-Identifier: MIT
// The 256-colour table a quantizer builds and the driver maps pixels with.
//
// Colour-table file: 768 bytes, the red, green and blue byte of entries 0 to
// 255 in order, with no header or count (the Adobe Color Table layout).
#pragma once

#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort::classic {

constexpr int kPaletteSize = kMaxPaletteEntries;

class Palette {
public:
    // Sets all entries to zero, then fills entries 0 to paletteSize - 1 from
    // the pixels, which it never changes. Each program links one quantizer.
    void Quantize(const Rgb* pixels, int count, int paletteSize);

    // False after printing a message (without a line break).
    bool Save(const char* path) const;

    // Index of the entry nearest to `pixel` by the nearest rule (NearestPlain).
    int FindNearest(const Rgb& pixel) const;

    Rgb entries[kPaletteSize];

private:
    // All kPaletteSize entries of `built` from the program's quantizer.
    static void Build(const Rgb* pixels, int count, Rgb* built);
};

}  // namespace tintsort::classic
