// SPDX-License-Identifier: MIT
// The nearest entries of one remap's colours: through the grid
// (palette_grid.h) when the picture has enough pixels to repay building it,
// and only while its lists and blocks cost less than the exhaustive search of
// the pixels so far would; otherwise, and from then on, by the exhaustive
// kernels. Both give NearestPlain's answers, so the choice changes only the
// time taken.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "nearest/kernels/nearest_one.h"
#include "nearest/kernels/nearest_search.h"
#include "nearest/grid/palette_grid.h"
#include "pixels/rgb.h"

namespace tintsort {

// Pictures from this many pixels on use the grid. Setting it up (its tables,
// the first lists and blocks) costs about the exhaustive search of 16,000
// pixels of a photograph.
constexpr std::int64_t kMinGridPixels = 1 << 15;
// The same with diffusion, whose colours are spread around the picture's and
// fill many more blocks: on photographs scaled to a size, the grid took 0.43
// to 0.99 of the exhaustive diffusion's time at 2^20 pixels, 0.45 to 1.27 at
// 2^19.
constexpr std::int64_t kMinDiffusionGridPixels = 1 << 20;

// Many pixels at a time, for a remap without diffusion.
class NearestMapper {
public:
    // `count` entries (1 to kMaxPaletteEntries); `pixels` in the picture
    // (below kMinGridPixels the exhaustive search runs throughout).
    NearestMapper(const Rgb* entries, int count, std::int64_t pixels);

    // indexes[i] = NearestPlain(entries, count, pixels[i]) for every i below n.
    void FindNearest(const Rgb* pixels, int n, unsigned char* indexes);
    bool UsesGrid() const { return grid != nullptr; }

private:
    Rgb entries[kMaxPaletteEntries];
    int count;
    std::unique_ptr<PaletteGrid> grid;
    std::optional<NearestSearch> exhaustive;
};

// One colour at a time, for diffusion, where each colour depends on the entry
// chosen for the one before.
class NearestFinder {
public:
    // `count` entries (1 to kMaxPaletteEntries); `pixels` in the picture
    // (below kMinDiffusionGridPixels the exhaustive search runs throughout).
    NearestFinder(const Rgb* entries, int count, std::int64_t pixels);

    // The nearest entry of a colour, through the search in use.
    int Find(const Rgb& colour) { return grid ? grid->Find(colour) : exhaustive->Find(colour); }
    // Tells the search of `lookups` more colours found; once the grid's work
    // is over its budget, the exhaustive search finds the next ones. Called a
    // few rows at a time, which keeps the count and the budget check out of
    // each colour's path.
    void Found(std::int64_t lookups) {
        if (!grid) return;
        grid->CountLookups(lookups);
        if (grid->OverBudget()) SwitchToExhaustive();
    }
    bool UsesGrid() const { return grid != nullptr; }

private:
    void SwitchToExhaustive();

    Rgb entries[kMaxPaletteEntries];
    int count;
    std::unique_ptr<PaletteGrid> grid;
    std::optional<NearestOneSearch> exhaustive;
};

}  // namespace tintsort
