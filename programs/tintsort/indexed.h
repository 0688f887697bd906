// SPDX-License-Identifier: MIT
// A picture as palette indexes, and the palette they index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <tintsort.h>

namespace tintsort::program {

struct Palette {
    std::array<std::uint8_t, TINTSORT_PALETTE_BYTES> rgb{};  // entry i at 3 x i
    int entries = TINTSORT_PALETTE_SIZE;
    Palette() { alpha.fill(TINTSORT_OPAQUE); }
    std::array<std::uint8_t, TINTSORT_PALETTE_SIZE> alpha;  // 255: opaque
    // Entries up to the last that is not opaque (0 when all are): tRNS's.
    int SeenThrough() const;
};

struct IndexedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<std::uint8_t[]> indexes;  // width x height, top row first
    Palette palette;

    std::size_t PixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// Drops the entries no index uses, keeping the others in their order, and
// renumbers the indexes to match: the same pixels, a smaller palette.
void KeepUsedEntries(IndexedPicture& picture);

}  // namespace tintsort::program
