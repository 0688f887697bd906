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
      errors(new int[2 * 3 * (static_cast<std::size_t>(rowWidth) + 2)]()),
      current(errors.get()),
      below(errors.get() + 3 * (static_cast<std::size_t>(rowWidth) + 2)) {
    std::copy(source, source + count, entries);
}

void Diffusion::MapRow(const Rgb* row, unsigned char* indexes) {
    for (int x = 0; x < width; ++x) {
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
    std::swap(current, below);
    std::memset(below, 0, 3 * (static_cast<std::size_t>(width) + 2) * sizeof(int));
}

}  // namespace tintsort
