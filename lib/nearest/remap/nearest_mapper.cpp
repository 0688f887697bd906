// SPDX-License-Identifier: MIT
#include "nearest_mapper.h"

#include <algorithm>
#include <new>

namespace tintsort {

namespace {

// The grid's lists and blocks may cost a head start of 1/10 of the
// exhaustive search of the whole picture, plus 4/5 of that search for each
// pixel looked up. With the lookups themselves (about 1/6) the grid then costs
// at most the head start more than the exhaustive search, given up or not.
// The head start covers the lists and blocks most pictures need early: a
// photograph of 135,000 pixels needed 1/16, one of 4 million 1/500.
constexpr std::int64_t kHeadStartDivisor = 10;
constexpr std::int64_t kPerPixelShareNumerator = 4;
constexpr std::int64_t kPerPixelShareDenominator = 5;

// A grid for a picture of `pixels` pixels with its budget; none below `least`
// pixels, nor without the memory for one: the exhaustive search needs none.
PaletteGrid::Budget BudgetFor(std::int64_t pixels) {
    PaletteGrid::Budget budget;
    budget.base = pixels * kMaxPaletteEntries / kHeadStartDivisor;
    budget.perLookup = kMaxPaletteEntries * kPerPixelShareNumerator / kPerPixelShareDenominator;
    return budget;
}

std::unique_ptr<PaletteGrid> GridFor(const Rgb* entries, int count, std::int64_t pixels, std::int64_t least) {
    if (pixels < least) return nullptr;
    std::unique_ptr<PaletteGrid> grid;
    try {
        grid = std::make_unique<PaletteGrid>(entries, count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    grid->SetBudget(BudgetFor(pixels));
    return grid;
}

}  // namespace

template <typename Exhaustive>
NearestChooser<Exhaustive>::NearestChooser(const Rgb* palette, int entryCount, std::int64_t pixels,
                                           std::int64_t minGridPixels)
    : entries{}, count(entryCount), picturePixels(pixels), leastGridPixels(minGridPixels),
      grid(GridFor(palette, entryCount, pixels, minGridPixels)) {
    std::copy(palette, palette + count, entries);
    if (!grid) exhaustive.emplace(entries, count);
}

template <typename Exhaustive>
void NearestChooser<Exhaustive>::SetPalette(const Rgb* palette, int entryCount) {
    count = entryCount;
    std::copy(palette, palette + count, entries);
    exhaustive.reset();
    if (grid) {
        grid->Reset(entries, count);
        grid->SetBudget(BudgetFor(picturePixels));
    } else {
        grid = GridFor(entries, count, picturePixels, leastGridPixels);
    }
    if (!grid) exhaustive.emplace(entries, count);
}

template <typename Exhaustive>
void NearestChooser<Exhaustive>::GiveUpGrid() {
    grid.reset();
    exhaustive.emplace(entries, count);
}

template class NearestChooser<NearestSearch>;
template class NearestChooser<NearestOneSearch>;

void NearestMapper::FindNearest(const Rgb* pixels, int n, unsigned char* indexes) {
    int done = 0;
    if (grid) {
        done = grid->FindNearest(pixels, n, indexes);
        if (done == n) return;
        GiveUpGrid();
    }
    exhaustive->FindNearest(pixels + done, n - done, indexes + done);
}

}  // namespace tintsort
