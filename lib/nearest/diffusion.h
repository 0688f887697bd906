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

    // How many rows one MapRows call may take: several for rows up to
    // kMaxGroupedWidth pixels, else one, which keeps the error rows of a
    // very wide picture to two.
    static constexpr int kMaxRowsAtOnce = 4;
    static constexpr int kMaxGroupedWidth = 1 << 16;
    int RowsAtOnce() const { return rowsAtOnce; }

    // Maps the next `count` rows of the picture (1 to RowsAtOnce()): rows[r]
    // is the r-th, its indexes at indexes + r x width. Carries their error to
    // the row below them.
    void MapRows(const Rgb* const* rows, int count, unsigned char* indexes);
    void MapRow(const Rgb* row, unsigned char* indexes) { MapRows(&row, 1, indexes); }
    bool UsesGrid() const { return search.UsesGrid(); }

private:
    // How many pixels a row runs behind the row above it in MapRows.
    static constexpr int kLag = 2;

    // What a row carries from one pixel to the next, per channel, in 16ths:
    // the error for the pixel to the right, and for the place below this
    // pixel what it and the pixel before have sent so far, and what this
    // one sends below right.
    struct Carry {
        int right[3];
        int below[3];
        int belowRight[3];
    };

    // Error of one channel in 16ths; a row has a slot before and after the
    // picture for the error that leaves it.
    int* ErrorSlot(int* row, int x, int channel) const { return row + 3 * (x + 1) + channel; }
    std::size_t ErrorRowInts() const { return 3 * (static_cast<std::size_t>(width) + 2); }
    template <int Count, typename Find>
    void MapGroup(const Rgb* const* rows, unsigned char* indexes, const Find& find);
    template <typename Find>
    void MapPixel(const Rgb& source, const int* above, int* below, Carry& carry, const Find& find, unsigned char& index) const;

    Rgb entries[kMaxPaletteEntries];
    NearestFinder search;
    int width;
    int rowsAtOnce;
    std::unique_ptr<int[]> errors;
    // The error each row of a call gathers, errorRows[r] for the r-th;
    // errorRows[0] holds what the rows before the call left it. Every slot of
    // the picture's width is written before it is read, so none is cleared.
    int* errorRows[kMaxRowsAtOnce + 1];
};

}  // namespace tintsort
