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

// The choice, one for both ways of looking up: the grid, with its budget,
// for a picture of at least `minGridPixels` pixels when there is the memory
// for it; otherwise, and from when the grid is given up, the exhaustive
// search.
template <typename Exhaustive>
class NearestChooser {
public:
    bool UsesGrid() const { return grid != nullptr; }
    // The search of another palette of `entryCount` entries for the same
    // picture, as if made anew, in the grid's memory when it holds one.
    void SetPalette(const Rgb* palette, int entryCount);

protected:
    // `entryCount` entries of `palette` (1 to kMaxPaletteEntries); `pixels`
    // in the picture.
    NearestChooser(const Rgb* palette, int entryCount, std::int64_t pixels, std::int64_t minGridPixels);
    // The exhaustive search from now on.
    void GiveUpGrid();

    Rgb entries[kMaxPaletteEntries];
    int count;
    std::int64_t picturePixels;
    std::int64_t leastGridPixels;
    std::unique_ptr<PaletteGrid> grid;
    std::optional<Exhaustive> exhaustive;
};

// Many pixels at a time, for a remap without diffusion (below kMinGridPixels
// the exhaustive search runs throughout).
class NearestMapper : public NearestChooser<NearestSearch> {
public:
    NearestMapper(const Rgb* palette, int entryCount, std::int64_t pixels)
        : NearestChooser(palette, entryCount, pixels, kMinGridPixels) {}

    // indexes[i] = NearestPlain(palette, entryCount, pixels[i]) for every i below n.
    void FindNearest(const Rgb* pixels, int n, unsigned char* indexes);
};

// One colour at a time, for diffusion, where each colour depends on the entry
// chosen for the one before (below kMinDiffusionGridPixels the exhaustive
// search runs throughout).
class NearestFinder : public NearestChooser<NearestOneSearch> {
public:
    NearestFinder(const Rgb* palette, int entryCount, std::int64_t pixels)
        : NearestChooser(palette, entryCount, pixels, kMinDiffusionGridPixels) {}

    // The nearest entry of a colour, through the search in use.
    int Find(const Rgb& colour) { return grid ? grid->Find(colour) : exhaustive->Find(colour); }
    // indexes[i] = NearestPlain(palette, entryCount, pixels[i]) for i below
    // the number returned: n through the grid, or fewer once its work is
    // over its budget (the grid is then given up), none without a grid.
    int FindNearestOnGrid(const Rgb* pixels, int n, unsigned char* indexes) {
        if (!grid) return 0;
        const int done = grid->FindNearest(pixels, n, indexes);
        if (done < n) GiveUpGrid();
        return done;
    }
    // Find with the search's tables fixed until the next Found or
    // FindNearestOnGrid (either may give up the grid), for a kernel to keep
    // them in registers (PaletteGrid::Lookup).
    class Lookup {
    public:
        explicit Lookup(NearestFinder& finder)
            : grid(finder.grid ? PaletteGrid::Lookup(*finder.grid) : PaletteGrid::Lookup()),
              exhaustive(finder.grid ? nullptr : &*finder.exhaustive) {}
        int Find(const Rgb& colour) const { return exhaustive ? exhaustive->Find(colour) : grid.Find(colour); }

    private:
        PaletteGrid::Lookup grid;
        const NearestOneSearch* exhaustive;
    };
    // Tells the search of `lookups` more colours found; once the grid's work
    // is over its budget, the exhaustive search finds the next ones. Called a
    // few rows at a time, which keeps the count and the budget check out of
    // each colour's path.
    void Found(std::int64_t lookups) {
        if (!grid) return;
        grid->CountLookups(lookups);
        if (grid->OverBudget()) GiveUpGrid();
    }
};

}  // namespace tintsort
