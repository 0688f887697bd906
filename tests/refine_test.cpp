// SPDX-License-Identifier: MIT
// Exact colours and refinement (lib/refine) against plain versions written
// here from the rules in their headers.
#include "refine/refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "image_view.h"
#include "nearest/nearest_rule.h"
#include "nearest/remap/remap.h"
#include "refine/exact_colours.h"
#include "test_support.h"

using namespace tintsort;

namespace {

std::uint32_t ColourKey(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// A picture of `colours` distinct colours, each at least once, in a shuffled
// order that repeats colours in runs and apart.
std::vector<Rgb> PictureOfColours(int colours, int pixels, std::uint32_t seed) {
    const std::vector<Rgb> noise = RandomPixels(colours * 4, seed);
    std::vector<Rgb> distinct;
    std::set<std::uint32_t> seen;
    for (const Rgb& c : noise) {
        if (seen.insert(ColourKey(c)).second) distinct.push_back(c);
        if (static_cast<int>(distinct.size()) == colours) break;
    }
    std::vector<Rgb> out;
    std::uint32_t s = seed;
    for (int i = 0; i < pixels; ++i) {
        s = s * 1664525u + 1013904223u;
        // Every colour once in a scattered order, then repeats of any.
        const int pick = i < colours ? (i * 7 + 3) % colours : static_cast<int>((s >> 8) % static_cast<std::uint32_t>(colours));
        out.push_back(distinct[static_cast<std::size_t>(pick)]);
    }
    return out;
}

std::vector<Rgb> FirstAppearances(const std::vector<Rgb>& pixels) {
    std::vector<Rgb> out;
    for (const Rgb& p : pixels) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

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

// The refinement rule, word by word: the nearest entry by the reference scan,
// the rounded mean by quotient and remainder, the worst served by a stable
// sort and a set of the colours taken.
int PlainRefine(const std::vector<Rgb>& pixels, std::vector<Rgb>& entries, int passes) {
    if (pixels.empty()) return 0;
    const int count = static_cast<int>(entries.size());
    for (int pass = 1; pass <= passes; ++pass) {
        std::vector<std::int64_t> sum(static_cast<std::size_t>(count) * 3), chosen(static_cast<std::size_t>(count));
        std::vector<std::size_t> order;
        std::vector<long> d(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Rgb& p = pixels[i];
            const int j = ReferenceNearest(entries.data(), count, p);
            const Rgb& e = entries[static_cast<std::size_t>(j)];
            d[i] = long{p.red - e.red} * (p.red - e.red) + long{p.green - e.green} * (p.green - e.green) +
                   long{p.blue - e.blue} * (p.blue - e.blue);
            sum[3 * static_cast<std::size_t>(j)] += p.red;
            sum[3 * static_cast<std::size_t>(j) + 1] += p.green;
            sum[3 * static_cast<std::size_t>(j) + 2] += p.blue;
            ++chosen[static_cast<std::size_t>(j)];
            if (d[i] > 0) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] > d[b]; });
        std::vector<Rgb> seeds;
        std::set<std::uint32_t> taken;
        for (const std::size_t i : order) {
            const Rgb& p = pixels[i];
            if (taken.insert(ColourKey(p)).second) seeds.push_back(p);
        }
        std::vector<Rgb> next = entries;
        std::size_t seed = 0;
        for (std::size_t j = 0; j < next.size(); ++j) {
            const std::int64_t c = chosen[j];
            if (c == 0) {
                if (seed < seeds.size()) next[j] = seeds[seed++];
                continue;
            }
            unsigned char mean[3];
            for (int k = 0; k < 3; ++k) {
                std::int64_t q = sum[3 * j + static_cast<std::size_t>(k)] / c;
                if (2 * (sum[3 * j + static_cast<std::size_t>(k)] % c) >= c) ++q;  // halves up
                mean[k] = static_cast<unsigned char>(q);
            }
            next[j] = {mean[0], mean[1], mean[2]};
        }
        const bool changed = next != entries;
        entries = next;
        if (!changed) return pass;
    }
    return passes;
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
    // More distinct colours than a tally holds, each in a few pixels, and
    // entries re-seeded from them.
    cases.push_back({"few pixels a colour", PictureOfColours(3000, 9000, 17), RandomPixels(100, 18), 4});
    cases.push_back({"few pixels a colour, one entry repeated", PictureOfColours(3000, 9000, 19), std::vector<Rgb>(100, Rgb{9, 9, 9}), 3});
    cases.push_back({"no pixels", {}, RandomPixels(3, 14), 3});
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

TEST(Refine, StopsWhenNoEntryMoves) {
    const std::vector<Rgb> pixels = PictureOfColours(300, 6000, 10);
    std::vector<Rgb> entries = RandomPixels(16, 11);
    Progress none;
    const int ran = RefinePalette(pixels.data(), 6000, entries.data(), 16, 200, none);
    EXPECT_LT(ran, 200);
    const std::vector<Rgb> settled = entries;
    EXPECT_EQ(RefinePalette(pixels.data(), 6000, entries.data(), 16, 200, none), 1);
    EXPECT_TRUE(entries == settled);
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
