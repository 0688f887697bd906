// SPDX-License-Identifier: MIT
// The grid (lib/nearest/grid/palette_grid.h) against the exhaustive search: every
// colour of the cube for palettes whose shape suits a grid well or badly, and
// the steps it is built from.
#include "nearest/grid/palette_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nearest/grid/block_fill.h"
#include "nearest/grid/candidate_lists.h"
#include "build_speed.h"
#include "nearest/kernels/nearest_search.h"
#include "sample_palettes.h"
#include "test_support.h"

using namespace tintsort;

namespace {

// Every colour in optimised builds with a vector reference (itself checked
// against the plain loop). Optimised builds without one take every 61st
// colour, which still lands in nearly every block of the grid; sanitizer and
// unoptimised builds every 1021st, about half of the cells of 8, so that they
// stay quick on a small machine.
int ColourStride() {
    const bool vectorReference = FirstUsable(kNearestBlockKernels) != PlainVersion(kNearestBlockKernels).function;
    if (kSlowBuild) return 1021;
    return vectorReference ? 1 : 61;
}

constexpr int kAllColours = 1 << 24;

unsigned char Byte(int v) { return static_cast<unsigned char>(v); }
Rgb ColourAt(int c) { return Rgb{Byte(c >> 16), Byte(c >> 8), Byte(c)}; }

// Palettes of few values, duplicates, ties and tight clusters, where a bound
// that is off by one or a tie broken the wrong way shows.
std::vector<NamedPalette> ShapedPalettes() {
    std::vector<NamedPalette> out;
    out.push_back({"256 equal", std::vector<Rgb>(kMaxPaletteEntries, Rgb{90, 100, 110})});
    std::vector<Rgb> corner;
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 4; ++b) corner.push_back(Rgb{Byte(r), Byte(g), Byte(b)});
        }
    }
    out.push_back({"256 distinct in an 8x8x4 corner", corner});
    std::vector<Rgb> two;
    for (int i = 0; i < 128; ++i) two.push_back(Rgb{Byte(40 + i % 8), Byte(40 + i / 8 % 4), Byte(200 + i / 32)});
    for (int i = 0; i < 128; ++i) two.push_back(Rgb{Byte(200 + i / 32), Byte(180 + i % 8), Byte(30 + i / 8 % 4)});
    out.push_back({"two clusters", two});
    // A lattice of step 2 with every colour repeated: each colour between
    // two lattice points is as near to both, and each point is there twice.
    std::vector<Rgb> ties;
    for (int i = 0; i < 128; ++i) {
        const Rgb c{Byte(100 + 2 * (i % 8)), Byte(100 + 2 * (i / 8 % 4)), Byte(100 + 2 * (i / 32))};
        ties.push_back(c);
        ties.push_back(c);
    }
    std::reverse(ties.begin() + 64, ties.end());
    out.push_back({"many exact ties", ties});
    out.push_back({"one entry", {Rgb{7, 200, 31}}});
    // Every colour whose channels sum to 381 is as near to one as to the other.
    out.push_back({"two entries", {Rgb{254, 254, 254}, Rgb{0, 0, 0}}});
    std::vector<Rgb> seventeen = RandomPixels(17, 3);
    seventeen[9] = seventeen[2];
    out.push_back({"17 entries", seventeen});
    std::vector<Rgb> extremes;
    for (const Rgb& r : RandomPixels(kMaxPaletteEntries, 11)) {
        extremes.push_back(Rgb{Byte(r.red >> 7 ? 255 : 0), Byte(r.green >> 7 ? 255 : 0), Byte(r.blue >> 7 ? 255 : 0)});
    }
    out.push_back({"only 0 and 255", extremes});
    return out;
}

// Every colour (or every stride-th) in blocks of one red value at a time,
// through `find`, against the exhaustive kernel.
template <typename Find>
void ExpectExhaustiveAnswers(const std::vector<Rgb>& palette, Find find) {
    const int count = static_cast<int>(palette.size());
    const NearestSearch exhaustive(palette.data(), count);
    const int stride = ColourStride();
    constexpr int kPerRed = 1 << 16;
    std::vector<Rgb> colours;
    std::vector<unsigned char> expected(kPerRed), got(kPerRed);
    for (int first = 0; first < kAllColours; first += kPerRed) {
        colours.clear();
        for (int c = first + (stride - first % stride) % stride; c < first + kPerRed; c += stride) colours.push_back(ColourAt(c));
        const int n = static_cast<int>(colours.size());
        exhaustive.FindNearest(colours.data(), n, expected.data());
        find(colours.data(), n, got.data());
        for (int i = 0; i < n; ++i) {
            const Rgb& c = colours[static_cast<std::size_t>(i)];
            ASSERT_EQ(int{got[static_cast<std::size_t>(i)]}, int{expected[static_cast<std::size_t>(i)]})
                << "colour " << int{c.red} << "," << int{c.green} << "," << int{c.blue};
        }
    }
}

void ExpectGridExact(const std::vector<Rgb>& palette, std::size_t listChunks = PaletteGrid::kMaxListChunks) {
    PaletteGrid grid(palette.data(), static_cast<int>(palette.size()), listChunks);
    ExpectExhaustiveAnswers(palette, [&](const Rgb* colours, int n, unsigned char* out) {
        ASSERT_EQ(grid.FindNearest(colours, n, out), n);
    });
}

TEST(PaletteGrid, EveryColourGetsTheExhaustiveAnswerWithTheSamplesPalettes) {
    // Slow builds take the box-split palettes: the network is slow to train there.
    for (int i = 0; i < kSamplePalettes; i += kSlowBuild ? 2 : 1) {
        const NamedPalette& p = SamplePalette(i);
        SCOPED_TRACE(p.name);
        ExpectGridExact(p.entries);
        if (HasFatalFailure()) return;
    }
}

TEST(PaletteGrid, EveryColourGetsTheExhaustiveAnswerWithShapedPalettes) {
    for (const NamedPalette& p : ShapedPalettes()) {
        SCOPED_TRACE(p.name);
        ExpectGridExact(p.entries);
        if (HasFatalFailure()) return;
    }
}

// Past the lists' cap a cell takes the list of the cell around it: with room
// for a few lists, most cells of the cube do.
TEST(PaletteGrid, CellsPastTheListCapGetTheExhaustiveAnswer) {
    for (const NamedPalette& p : {SamplePalette(0), ShapedPalettes()[1], ShapedPalettes()[3]}) {
        SCOPED_TRACE(p.name);
        ExpectGridExact(p.entries, 200);
        if (HasFatalFailure()) return;
    }
}

TEST(PaletteGrid, OneColourAtATimeGivesTheSameAnswers) {
    const std::vector<Rgb>& palette = SamplePalette(0).entries;
    PaletteGrid grid(palette.data(), kMaxPaletteEntries);
    ExpectExhaustiveAnswers(palette, [&](const Rgb* colours, int n, unsigned char* out) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(grid.Find(colours[i]));
    });
}

// A grid reset to another palette answers as one made for it: nothing of the
// first palette's blocks or lists stays, also past the lists' cap, and for a
// palette of fewer entries.
TEST(PaletteGrid, ResetToAnotherPaletteGivesItsExhaustiveAnswers) {
    for (const std::size_t listChunks : {PaletteGrid::kMaxListChunks, std::size_t{200}}) {
        SCOPED_TRACE(listChunks);
        const std::vector<Rgb>& first = SamplePalette(0).entries;
        PaletteGrid grid(first.data(), static_cast<int>(first.size()), listChunks);
        ExpectExhaustiveAnswers(first, [&](const Rgb* colours, int n, unsigned char* out) {
            ASSERT_EQ(grid.FindNearest(colours, n, out), n);
        });
        const std::vector<Rgb> shaped = ShapedPalettes()[1].entries;
        const std::vector<Rgb> fewer(shaped.begin(), shaped.begin() + 37);
        for (const std::vector<Rgb>& next : {SamplePalette(1).entries, fewer}) {
            grid.Reset(next.data(), static_cast<int>(next.size()));
            ExpectExhaustiveAnswers(next, [&](const Rgb* colours, int n, unsigned char* out) {
                ASSERT_EQ(grid.FindNearest(colours, n, out), n);
            });
            if (HasFatalFailure()) return;
        }
    }
}

// Both list steps keep the same entries, and for every colour of the box its
// nearest entry among the input is one of them.
TEST(CandidateLists, KeptEntriesHoldEveryColoursNearestAndBothStepsAgree) {
    std::vector<std::vector<Rgb>> palettes;
    for (const NamedPalette& p : ShapedPalettes()) palettes.push_back(p.entries);
    palettes.push_back(SamplePalette(0).entries);
    palettes.push_back(RandomPixels(kMaxPaletteEntries, 5));
    std::vector<Rgb> corners = RandomPixels(24, 17);
    corners.push_back(Rgb{0, 0, 0});
    corners.push_back(Rgb{255, 255, 255});
    for (const std::vector<Rgb>& palette : palettes) {
        const int count = static_cast<int>(palette.size());
        EntryChunk in[kMaxChunks];
        for (int i = 0; i < count; ++i) SetEntry(in, i, MakeBoundEntry(palette[static_cast<std::size_t>(i)], i));
        PadChunks(in, count);
        for (const int shift : {2, 3, 5}) {
            for (const Rgb& corner : corners) {
                const int colour[3] = {corner.red, corner.green, corner.blue};
                ColourBox box{};
                for (int k = 0; k < 3; ++k) {
                    box.lo[k] = colour[k] >> shift << shift;
                    box.hi[k] = box.lo[k] + (1 << shift) - 1;
                }
                EntryChunk kept[kMaxChunks];
                const int keptCount = KeepCandidatesPlain(box, in, count, kept);
                ASSERT_GE(keptCount, 1);
                for (const auto& version : UsableVersions(kKeepCandidatesKernels)) {
                    SCOPED_TRACE(version.name);
                    EntryChunk other[kMaxChunks];
                    ASSERT_EQ(version.function(box, in, count, other), keptCount);
                    for (int i = 0; i < keptCount; ++i) ASSERT_EQ(EntryAt(other, i).index, EntryAt(kept, i).index);
                }
                // Every colour of the small boxes, the corners of the large.
                const int step = shift == 5 ? 31 : 1;
                for (int r = box.lo[0]; r <= box.hi[0]; r += step) {
                    for (int g = box.lo[1]; g <= box.hi[1]; g += step) {
                        for (int b = box.lo[2]; b <= box.hi[2]; b += step) {
                            const int nearest = NearestPlain(palette.data(), count, Rgb{Byte(r), Byte(g), Byte(b)});
                            bool found = false;
                            for (int i = 0; i < keptCount && !found; ++i) found = EntryAt(kept, i).index == nearest;
                            ASSERT_TRUE(found) << "entry " << nearest << " for " << r << "," << g << "," << b;
                        }
                    }
                }
            }
        }
    }
}

TEST(BlockFill, FillsTheNearestCandidateOfEachColour) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 23);
    NearestTerms terms[kMaxPaletteEntries];
    DeriveNearestTerms(palette.data(), kMaxPaletteEntries, terms);
    for (const int count : {2, 3, 8, 9, 64, 256}) {
        SCOPED_TRACE(count);
        // The candidates: the first `count` entries, with a repeat.
        std::vector<Rgb> chosen(palette.begin(), palette.begin() + count);
        chosen.back() = chosen.front();
        std::vector<NearestTerms> candidates(terms, terms + count);
        candidates.back() = terms[0];
        candidates.back().tie = terms[count - 1].tie;
        for (const Rgb& at : {Rgb{0, 0, 0}, Rgb{252, 252, 252}, Rgb{128, 64, 200}}) {
            unsigned char plain[kBlockColours];
            FillBlockPlain(candidates.data(), count, at, plain);
            for (int place = 0; place < kBlockColours; ++place) {
                const Rgb colour{Byte(at.red + place % 4), Byte(at.green + place / 4 % 4), Byte(at.blue + place / 16)};
                ASSERT_EQ(int{plain[place]}, NearestPlain(chosen.data(), count, colour)) << "place " << place;
            }
            for (const auto& version : UsableVersions(kFillBlockKernels)) {
                unsigned char other[kBlockColours];
                version.function(candidates.data(), count, at, other);
                EXPECT_TRUE(std::equal(other, other + kBlockColours, plain)) << version.name;
            }
        }
    }
}

TEST(PaletteGrid, StopsWhenOverItsBudgetWithTheAnswersSoFar) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 31);
    const std::vector<Rgb> noise = RandomPixels(5000, 37);
    PaletteGrid grid(palette.data(), kMaxPaletteEntries);
    PaletteGrid::Budget budget;
    budget.base = 0;
    grid.SetBudget(budget);
    std::vector<unsigned char> got(noise.size(), 0xAB);
    // The first colour fills a block and leaves the grid over its budget.
    ASSERT_EQ(grid.FindNearest(noise.data(), static_cast<int>(noise.size()), got.data()), 1);
    EXPECT_TRUE(grid.OverBudget());
    EXPECT_EQ(int{got[0]}, NearestPlain(palette.data(), kMaxPaletteEntries, noise[0]));
    EXPECT_EQ(got[1], 0xAB);
}

}  // namespace
