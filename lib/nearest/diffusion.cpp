// SPDX-License-Identifier: MIT
#include "diffusion.h"

#include <algorithm>
#include <utility>

namespace tintsort {

namespace {

// Sixteenths of the error each neighbour takes.
constexpr int kRight = 7;
constexpr int kBelowLeft = 3;
constexpr int kBelow = 5;
constexpr int kBelowRight = 1;
constexpr int kShift = 4;             // the error is held in 16ths
constexpr int kHalf = 1 << (kShift - 1);  // rounds halves up

unsigned char Wanted(unsigned char source, int error) {
    // >> of a negative sum is arithmetic: halves round up on both sides of 0.
    return static_cast<unsigned char>(std::clamp(source + ((error + kHalf) >> kShift), 0, 255));
}

}  // namespace

Diffusion::Diffusion(const Rgb* source, int count, int rowWidth, std::int64_t pixels)
    : entries{}, search(source, count, pixels), width(rowWidth),
      rowsAtOnce(rowWidth <= kMaxGroupedWidth ? kMaxRowsAtOnce : 1),
      errors(new int[static_cast<std::size_t>(rowsAtOnce + 1) * ErrorRowInts()]()), errorRows{} {
    std::copy(source, source + count, entries);
    for (int r = 0; r <= rowsAtOnce; ++r) errorRows[r] = errors.get() + static_cast<std::size_t>(r) * ErrorRowInts();
}

template <typename Find>
inline void Diffusion::MapPixel(const Rgb& source, const int* above, int* below, Carry& carry, const Find& find,
                                unsigned char& index) const {
    const unsigned char sourceBytes[3] = {source.red, source.green, source.blue};
    unsigned char wanted[3];
    for (int c = 0; c < 3; ++c) wanted[c] = Wanted(sourceBytes[c], above[c] + carry.right[c]);
    const int found = find(Rgb{wanted[0], wanted[1], wanted[2]});
    index = static_cast<unsigned char>(found);
    const unsigned char chosen[3] = {entries[found].red, entries[found].green, entries[found].blue};
    for (int c = 0; c < 3; ++c) {
        const int e = wanted[c] - chosen[c];
        carry.right[c] = kRight * e;
        // The place below left is complete; the one below gets the rest of
        // its error from the next pixel, and is written now as well so that
        // a row's last place needs no step of its own.
        below[c - 3] = carry.below[c] + kBelowLeft * e;
        carry.below[c] = carry.belowRight[c] + kBelow * e;
        below[c] = carry.below[c];
        carry.belowRight[c] = kBelowRight * e;
    }
}

template <int Count, typename Find>
void Diffusion::MapGroup(const Rgb* const* rows, unsigned char* indexes, const Find& find) {
    // Row r runs kLag pixels behind row r - 1, so its pixel x comes after the
    // pixels above it at x - 1, x and x + 1 and after its left neighbour: it
    // gets all of its error, and integer sums do not depend on their order.
    // Each step maps a pixel of every row, and as those do not wait on each
    // other, their searches overlap.
    const auto w = static_cast<std::size_t>(width);
    Carry carry[kMaxRowsAtOnce] = {};
    for (int step = 0; step < width + kLag * (Count - 1); ++step) {
        for (int r = 0; r < Count; ++r) {
            const int x = step - kLag * r;
            if (x < 0 || x >= width) continue;
            MapPixel(rows[r][x], ErrorSlot(errorRows[r], x, 0), ErrorSlot(errorRows[r + 1], x, 0), carry[r], find,
                     indexes[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(x)]);
        }
    }
}

void Diffusion::MapRows(const Rgb* const* rows, int count, unsigned char* indexes) {
    static_assert(kMaxRowsAtOnce == 4, "a case below for each number of rows");
    search.Run(static_cast<std::int64_t>(count) * width, [&](const auto& find) {
        switch (count) {
            case 1: MapGroup<1>(rows, indexes, find); break;
            case 2: MapGroup<2>(rows, indexes, find); break;
            case 3: MapGroup<3>(rows, indexes, find); break;
            default: MapGroup<kMaxRowsAtOnce>(rows, indexes, find); break;
        }
    });
    // What the last row left below is the next call's first row's error.
    std::swap(errorRows[0], errorRows[count]);
}

}  // namespace tintsort
