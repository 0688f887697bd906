// SPDX-License-Identifier: MIT
// Exact colours and refinement (lib/refine) from any palette, against the
// plain versions of their rules in tintsort.h (plain_palette_rules.h).
#include "refine/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "image_view.h"
#include "nearest/nearest_rule.h"
#include "nearest/remap/remap.h"
#include "plain_palette_rules.h"
#include "refine/colour_tally.h"
#include "refine/exact_colours.h"
#include "test_support.h"

using namespace tintsort;

namespace {

ImageView Packed(const std::vector<Rgb>& pixels, int width) {
    return {reinterpret_cast<const unsigned char*>(pixels.data()), width, static_cast<int>(pixels.size()) / width,
            static_cast<std::ptrdiff_t>(width) * 3, TINTSORT_LAYOUT_RGB};
}

TEST(ExactColours, ArePicturesOwnColoursInOrderOfFirstAppearance) {
    for (const int colours : {1, 2, 255, 256, 257}) {
        SCOPED_TRACE(colours);
        const std::vector<Rgb> pixels = PictureOfColours(colours, 64 * 40, static_cast<std::uint32_t>(colours));
        const std::vector<Rgb> expected = FirstAppearances(pixels);
        ASSERT_EQ(static_cast<int>(expected.size()), colours);
        const int n = static_cast<int>(pixels.size());
        Rgb entries[kMaxPaletteEntries];
        EXPECT_EQ(ExactColours(pixels.data(), n, colours - 1 > 0 ? colours - 1 : 1, entries), colours == 1 ? 1 : -1);
        if (colours > kMaxPaletteEntries) {
            EXPECT_EQ(ExactColours(pixels.data(), n, kMaxPaletteEntries, entries), -1);
            continue;
        }
        ASSERT_EQ(ExactColours(pixels.data(), n, kMaxPaletteEntries, entries), colours);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), entries));
        ASSERT_EQ(ExactColours(pixels.data(), n, colours, entries), colours);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), entries));
    }
    Rgb none[1];
    EXPECT_EQ(ExactColours(nullptr, 0, 1, none), 0);
}

// Each pixel keeps its colour through the library's remap, with Floyd-Steinberg
// too: every error is 0, so nothing is diffused.
TEST(ExactColours, EveryPixelKeepsItsColour) {
    for (const int colours : {1, 2, 255, 256}) {
        for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
            SCOPED_TRACE(testing::Message() << colours << " colours, dither " << dither);
            // 256 x 160 pixels: past the grid's threshold when not diffusing.
            const std::vector<Rgb> pixels = PictureOfColours(colours, 256 * 160, 99);
            Rgb entries[kMaxPaletteEntries];
            const int count = ExactColours(pixels.data(), static_cast<int>(pixels.size()), kMaxPaletteEntries, entries);
            ASSERT_EQ(count, colours);
            std::vector<unsigned char> indexes(pixels.size());
            Progress none;
            ASSERT_TRUE(Remap(Packed(pixels, 256), entries, count, dither, none, indexes.data()));
            for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(entries[indexes[i]], pixels[i]) << i;
        }
    }
}

struct RefineCase {
    const char* name;
    std::vector<Rgb> pixels;
    std::vector<Rgb> entries;
    int passes;
};

std::vector<Rgb> Greys(int pixels) {
    std::vector<Rgb> out;
    for (int i = 0; i < pixels; ++i) {
        const auto v = static_cast<unsigned char>((i * 37) % 256);
        out.push_back({v, v, v});
    }
    return out;
}

std::vector<RefineCase> RefineCases() {
    std::vector<RefineCase> cases;
    cases.push_back({"random palette over noise", RandomPixels(5000, 3), RandomPixels(256, 4), 4});
    // Every entry equal: the highest index takes every pixel, and the others
    // are re-seeded from the worst served.
    cases.push_back({"one colour repeated", RandomPixels(3000, 5), std::vector<Rgb>(200, Rgb{128, 128, 128}), 6});
    // Entries far from every pixel: most are chosen by none.
    cases.push_back({"far palette", PictureOfColours(12, 4000, 6), std::vector<Rgb>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {255, 255, 255}}, 10});
    // Fewer pixel colours than entries: the worst served run out.
    cases.push_back({"more entries than colours", PictureOfColours(5, 2000, 7), RandomPixels(40, 8), 10});
    // Greys between entries set symmetrically: many equal distances.
    cases.push_back({"ties", Greys(4096), std::vector<Rgb>{{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {64, 64, 64}}, 5});
    cases.push_back({"one entry", RandomPixels(999, 9), std::vector<Rgb>{{7, 7, 7}}, 3});
    cases.push_back({"until no entry moves", PictureOfColours(300, 6000, 10), RandomPixels(16, 11), 200});
    // Past the grid's threshold, the nearest entries come through the grid:
    // pixel by pixel (every colour distinct) and colour by colour (few).
    cases.push_back({"grid-sized noise", RandomPixels(1 << 16, 12), RandomPixels(256, 13), 2});
    cases.push_back({"grid-sized tally", PictureOfColours(1 << 15, 1 << 19, 15), RandomPixels(64, 16), 2});
    // Each colour in a few pixels, and entries re-seeded from them: a small
    // picture's tally, whatever its share of colours.
    cases.push_back({"few pixels a colour", PictureOfColours(3000, 9000, 17), RandomPixels(100, 18), 4});
    cases.push_back({"few pixels a colour, one entry repeated", PictureOfColours(3000, 9000, 19), std::vector<Rgb>(100, Rgb{9, 9, 9}), 3});
    cases.push_back({"no pixels", {}, RandomPixels(3, 14), 3});
    // Moves: after settling and after every 8th pass, with K = 1, 2 and 4,
    // until the cap or until 16 passes find nothing better.
    cases.push_back({"moves of one entry", PictureOfColours(300, 6000, 20), RandomPixels(8, 21), 40});
    cases.push_back({"moves of two entries", RandomPixels(4000, 22), RandomPixels(32, 23), 30});
    cases.push_back({"moves of four entries", PictureOfColours(1500, 5000, 24), RandomPixels(64, 25), 40});
    // Equal entries cost nothing to move, and the greys' cells err equally.
    cases.push_back({"moves of repeated entries", Greys(4096), std::vector<Rgb>(48, Rgb{100, 100, 100}), 25});
    cases.push_back({"moves of tied cells", Greys(4096), std::vector<Rgb>{{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}, {32, 32, 32}, {96, 96, 96}, {160, 160, 160}, {224, 224, 224}, {16, 16, 16}, {48, 48, 48}, {80, 80, 80}, {112, 112, 112}, {144, 144, 144}, {176, 176, 176}, {208, 208, 208}, {240, 240, 240}}, 20});
    cases.push_back({"moves over a tally of few pixels a colour", PictureOfColours(3000, 9000, 26), RandomPixels(48, 27), 20});
    // Past 2^16 colours and one in 8 pixels but within 5 in 12: the tally,
    // its seeds and its cells' worst colours.
    cases.push_back({"tally of 2.5 pixels a colour", PictureOfColours(80000, 200000, 33), RandomPixels(16, 34), 3});
    cases.push_back({"moves over a tally of 2.5 pixels a colour", PictureOfColours(80000, 200000, 35), RandomPixels(16, 36), 17});
    // More distinct colours than a tally holds (past 2^16 and 5 in 12
    // pixels): passes, seeds and the cells' worst pixels pixel by pixel.
    cases.push_back({"pixel by pixel", PictureOfColours(80000, 100000, 28), RandomPixels(16, 29), 3});
    cases.push_back({"pixel by pixel, one entry repeated", PictureOfColours(80000, 100000, 30), std::vector<Rgb>(16, Rgb{9, 9, 9}), 3});
    cases.push_back({"moves pixel by pixel", PictureOfColours(80000, 100000, 31), RandomPixels(16, 32), 17});
    return cases;
}

TEST(Refine, FollowsTheRule) {
    for (RefineCase& c : RefineCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Rgb> expected = c.entries;
        const int expectedPasses = PlainRefine(c.pixels, expected, c.passes);
        std::vector<Rgb> got = c.entries;
        Progress none;
        EXPECT_EQ(RefinePalette(c.pixels.data(), static_cast<int>(c.pixels.size()), got.data(),
                                static_cast<int>(got.size()), c.passes, none),
                  expectedPasses);
        EXPECT_TRUE(got == expected);
    }
}

// On several threads the tally is counted in groups and the passes split
// into shares of the cube's regions; equal distances still go by the
// pixels' order.
TEST(Refine, FollowsTheRuleOnEveryThreadCount) {
    for (RefineCase& c : RefineCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Rgb> expected = c.entries;
        const int expectedPasses = PlainRefine(c.pixels, expected, c.passes);
        for (const int threads : {2, 3, 8, 16}) {
            SCOPED_TRACE(threads);
            std::vector<Rgb> got = c.entries;
            Progress none;
            EXPECT_EQ(RefinePalette(c.pixels.data(), static_cast<int>(c.pixels.size()), got.data(),
                                    static_cast<int>(got.size()), c.passes, none, threads),
                      expectedPasses);
            EXPECT_TRUE(got == expected);
        }
    }
}

std::uint32_t KeyOf(const Rgb& c) { return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue; }

// Pictures for the tally by region: runs and scattered repeats, every
// colour distinct, and past a window of 2^20 pixels with a run across its
// end.
std::vector<std::pair<const char*, std::vector<Rgb>>> TallyPictures() {
    std::vector<Rgb> windows = PictureOfColours(5000, (1 << 20) + 7003, 41);
    std::fill(windows.begin() + (1 << 20) - 3, windows.begin() + (1 << 20) + 4, windows[17]);
    return {{"runs and repeats", PictureOfColours(3000, 9001, 40)},
            {"distinct", RandomPixels((1 << 16) + 5, 42)},
            {"past a window", windows}};
}

TEST(ColourTally, ByRegionHoldsEachColourOnceWithItsCountAndFirstPixel) {
    for (const auto& [name, pixels] : TallyPictures()) {
        SCOPED_TRACE(name);
        struct Seen {
            int count = 0;
            int first = 0;
        };
        std::map<std::uint32_t, Seen> plain;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto [at, fresh] = plain.try_emplace(KeyOf(pixels[i]), Seen{0, static_cast<int>(i)});
            ++at->second.count;
        }
        const int distinct = static_cast<int>(plain.size());
        const int n = static_cast<int>(pixels.size());
        for (const int threads : {1, 2, 3, 8, 16}) {
            SCOPED_TRACE(threads);
            ThreadTeam team(threads);
            const std::optional<RegionTally> tally = TallyColoursByRegion(pixels.data(), n, distinct, team);
            ASSERT_TRUE(tally.has_value());
            ASSERT_EQ(tally->colours.size(), plain.size());
            ASSERT_EQ(tally->counts.size(), plain.size());
            ASSERT_EQ(tally->firsts.size(), plain.size());
            std::set<std::uint32_t> keys, regionsDone;
            std::uint32_t region = ~0u;
            for (std::size_t k = 0; k < tally->colours.size(); ++k) {
                const std::uint32_t key = KeyOf(tally->colours[k]);
                ASSERT_TRUE(keys.insert(key).second) << k;
                const Seen& seen = plain.at(key);
                EXPECT_EQ(tally->counts[k], seen.count) << k;
                EXPECT_EQ(tally->firsts[k], seen.first) << k;
                // A region (32 values a side) is one stretch of the tally.
                const std::uint32_t now = key >> 21 << 6 | (key >> 13 & 7) << 3 | (key >> 5 & 7);
                if (now != region) {
                    ASSERT_TRUE(regionsDone.insert(now).second) << k;
                    region = now;
                }
            }
            EXPECT_TRUE(TallyColoursByRegion(pixels.data(), n, distinct - 1, team) == std::nullopt);
            EXPECT_TRUE(TallyColoursByRegion(pixels.data(), n, distinct / 3, team) == std::nullopt);
        }
    }
}

// A palette that serves every pixel exactly has nothing to move: the passes
// stop at the first that changes nothing. One entry has no donor.
TEST(Refine, StopsWhenNothingCanMove) {
    const std::vector<Rgb> pixels = PictureOfColours(12, 6000, 10);
    std::vector<Rgb> entries = RandomPixels(16, 11);
    Progress none;
    const int ran = RefinePalette(pixels.data(), 6000, entries.data(), 16, 200, none);
    EXPECT_LT(ran, 200);
    const std::vector<Rgb> settled = entries;
    EXPECT_EQ(RefinePalette(pixels.data(), 6000, entries.data(), 16, 200, none), 1);
    EXPECT_TRUE(entries == settled);
    std::vector<Rgb> one{{3, 200, 9}};
    EXPECT_LT(RefinePalette(pixels.data(), 6000, one.data(), 1, 200, none), 200);
    EXPECT_EQ(RefinePalette(pixels.data(), 6000, one.data(), 1, 200, none), 1);
}

// Past the moves, passes stop once 16 in a row find no palette of less
// error; the palette left is then never worse than where they began.
TEST(Refine, StopsWhenPassesFindNothingBetter) {
    const std::vector<Rgb> pixels = PictureOfColours(300, 6000, 10);
    std::vector<Rgb> entries = RandomPixels(16, 11);
    const std::vector<Rgb> start = entries;
    Progress none;
    const int ran = RefinePalette(pixels.data(), 6000, entries.data(), 16, 1000, none);
    EXPECT_GT(ran, 16);
    EXPECT_LT(ran, 1000);
    const auto error = [&](const std::vector<Rgb>& palette) {
        std::int64_t e = 0;
        for (const Rgb& p : pixels) e += SquaredDistance(p, palette[static_cast<std::size_t>(ReferenceNearest(palette.data(), 16, p))]);
        return e;
    };
    EXPECT_LT(error(entries), error(start));
    const std::vector<Rgb> settled = entries;
    EXPECT_EQ(RefinePalette(pixels.data(), 6000, entries.data(), 16, 1000, none), 17);
    EXPECT_LE(error(entries), error(settled));
}

TEST(Refine, StopsWhenAskedWithTheLastCompletePass) {
    const std::vector<Rgb> pixels = RandomPixels(5000, 3);
    std::vector<Rgb> expected = RandomPixels(64, 4);
    std::vector<Rgb> got = expected;
    PlainRefine(pixels, expected, 1);
    Progress stop([](void*, double) { return 1; }, nullptr);
    EXPECT_EQ(RefinePalette(pixels.data(), 5000, got.data(), 64, 5, stop), kRefineStopped);
    EXPECT_TRUE(got == expected);
}

}  // namespace
