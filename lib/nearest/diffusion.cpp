// SPDX-License-Identifier: MIT
#include "diffusion.h"

#include <algorithm>
#include <cstring>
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

inline void Diffusion::MapPixel(const Rgb* row, int x, int* current, int* below, unsigned char* indexes) {
    const unsigned char sourceBytes[3] = {row[x].red, row[x].green, row[x].blue};
    unsigned char wanted[3];
    for (int c = 0; c < 3; ++c) wanted[c] = Wanted(sourceBytes[c], *ErrorSlot(current, x, c));
    const int index = search.Find(Rgb{wanted[0], wanted[1], wanted[2]});
    indexes[x] = static_cast<unsigned char>(index);
    const unsigned char chosen[3] = {entries[index].red, entries[index].green, entries[index].blue};
    for (int c = 0; c < 3; ++c) {
        const int e = wanted[c] - chosen[c];
        *ErrorSlot(current, x + 1, c) += kRight * e;
        *ErrorSlot(below, x - 1, c) += kBelowLeft * e;
        *ErrorSlot(below, x, c) += kBelow * e;
        *ErrorSlot(below, x + 1, c) += kBelowRight * e;
    }
}

void Diffusion::MapRows(const Rgb* const* rows, int count, unsigned char* indexes) {
    // Row r runs kLag pixels behind row r - 1, so its pixel x comes after the
    // pixels above it at x - 1, x and x + 1 and after its left neighbour: it
    // gets all of its error, and integer sums do not depend on their order.
    // Each step maps a pixel of every row, and as those do not wait on each
    // other, their searches overlap.
    const auto w = static_cast<std::size_t>(width);
    for (int step = 0; step < width + kLag * (count - 1); ++step) {
        for (int r = 0; r < count; ++r) {
            const int x = step - kLag * r;
            if (x >= 0 && x < width) MapPixel(rows[r], x, errorRows[r], errorRows[r + 1], indexes + static_cast<std::size_t>(r) * w);
        }
    }
    // What the last row left below is the next call's first row's error.
    std::swap(errorRows[0], errorRows[count]);
    for (int r = 1; r <= count; ++r) std::memset(errorRows[r], 0, ErrorRowInts() * sizeof(int));
}

}  // namespace tintsort
