// SPDX-License-Identifier: MIT
#include "indexed.h"

#include <algorithm>

namespace tintsort::program {

// SeenThrough searches from the last entry back: alphas 0, 255, 128, 255 give 3. KeepUsedEntries
// marks the entries in use, closes the gaps between them and renumbers the indexes in place.
int Palette::SeenThrough() const {
    for (int e = entries; e > 0; --e) {
        if (alpha[static_cast<std::size_t>(e - 1)] != TINTSORT_OPAQUE) return e;
    }
    return 0;
}

void KeepUsedEntries(IndexedPicture& picture) {
    std::array<bool, TINTSORT_PALETTE_SIZE> used{};
    const std::size_t count = picture.PixelCount();
    std::uint8_t* indexes = picture.indexes.get();
    for (std::size_t i = 0; i < count; ++i) used[indexes[i]] = true;

    std::array<std::uint8_t, TINTSORT_PALETTE_SIZE> renumbered{};
    Palette kept;
    // A new Palette starts with its full count; here the field counts the entries kept so far.
    kept.entries = 0;
    for (int e = 0; e < picture.palette.entries; ++e) {
        if (!used[static_cast<std::size_t>(e)]) continue;
        // With entries 0, 2 and 5 in use, 5 becomes 2.
        renumbered[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(kept.entries);
        std::copy_n(picture.palette.rgb.begin() + 3 * e, 3, kept.rgb.begin() + 3 * kept.entries);
        kept.alpha[static_cast<std::size_t>(kept.entries)] = picture.palette.alpha[static_cast<std::size_t>(e)];
        ++kept.entries;
    }
    // Nothing was dropped, so every number stayed the same.
    if (kept.entries == picture.palette.entries) return;
    for (std::size_t i = 0; i < count; ++i) indexes[i] = renumbered[indexes[i]];
    picture.palette = kept;
}

}  // namespace tintsort::program
