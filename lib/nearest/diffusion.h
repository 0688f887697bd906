// SPDX-License-Identifier: MIT
// Floyd-Steinberg error diffusion in integers: rows top to bottom, each left
// to right; error in 16ths, 7 to the right, 3 below left, 5 below, 1 below
// right; the wanted colour is source + (error + 8) >> 4 clamped to 0..255.
#pragma once

#include <cstdint>
#include <memory>

#include "nearest_mapper.h"
#include "pixels/rgb.h"

namespace tintsort {

class Diffusion {
public:
    // Rows of `width` pixels against `count` entries (1 to kMaxPaletteEntries),
    // for a picture of `pixels` pixels.
    Diffusion(const Rgb* entries, int count, int width, std::int64_t pixels);

    // Maps the next row of the picture, carrying its error to the row below.
    void MapRow(const Rgb* row, unsigned char* indexes);
    bool UsesGrid() const { return search.UsesGrid(); }

private:
    // Error of one channel in 16ths; a row has a slot before and after the
    // picture for the error that leaves it.
    int* ErrorSlot(int* row, int x, int channel) const { return row + 3 * (x + 1) + channel; }

    Rgb entries[kMaxPaletteEntries];
    NearestFinder search;
    int width;
    std::unique_ptr<int[]> errors;  // two rows: this one, then the one below
    int* current;
    int* below;
};

}  // namespace tintsort
