// SPDX-License-Identifier: MIT
#include "octquant/box_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "palette.h"
#include "test_support.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

std::vector<Rgb> Leaves(std::vector<Rgb> pixels, int maxColors) {
    Progress never;
    BoxSplitter splitter(maxColors, never);
    splitter.Split(pixels.data(), static_cast<int>(pixels.size()));
    EXPECT_EQ(splitter.ColorCount(), maxColors);
    return std::vector<Rgb>(splitter.Colors(), splitter.Colors() + maxColors);
}

std::vector<Rgb> PaletteOf(const std::vector<Rgb>& pixels) {
    Palette p;
    p.Quantize(pixels.data(), static_cast<int>(pixels.size()), kPaletteSize);
    return std::vector<Rgb>(p.entries, p.entries + kPaletteSize);
}

// A leaf of the plain split: its channel sums and pixel count.
struct PlainLeaf {
    std::int64_t sum[3];
    int n;
};

Rgb PlainMean(const std::int64_t sum[3], int n) {
    return n == 0 ? Rgb{0, 0, 0}
                  : Rgb{static_cast<unsigned char>(sum[0] / n), static_cast<unsigned char>(sum[1] / n),
                        static_cast<unsigned char>(sum[2] / n)};
}

// The split written the plain way: a comparison sort that keeps equal keys in
// order, a linear search for the cut, 64-bit sums.
void ReferenceSplit(Rgb* run, int n, int depth, int maxDepth, std::vector<PlainLeaf>& out) {
    if (depth >= maxDepth) {
        PlainLeaf leaf{{0, 0, 0}, n};
        for (int i = 0; i < n; ++i) leaf.sum[0] += run[i].red, leaf.sum[1] += run[i].green, leaf.sum[2] += run[i].blue;
        out.push_back(leaf);
        return;
    }
    int s = 0;
    if (n > 0) {
        auto byte = [](const Rgb& p, int c) { return reinterpret_cast<const unsigned char*>(&p)[c]; };
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], byte(run[i], c)), hi[c] = std::max<int>(hi[c], byte(run[i], c));
        }
        const int r = hi[0] - lo[0], g = hi[1] - lo[1], b = hi[2] - lo[2];
        const int c = r > g && r > b ? 0 : g > r && g > b ? 1 : 2;
        int (*compare)(const void*, const void*) = c == 0 ? CompareRed : c == 1 ? CompareGreen : CompareBlue;
        std::stable_sort(run, run + n, [&](const Rgb& x, const Rgb& y) { return compare(&x, &y) < 0; });
        const int mid = (lo[c] + hi[c]) / 2;
        int a = 0;
        while (byte(run[a], c) < mid) ++a;
        s = (a + n / 2) / 2;
    }
    ReferenceSplit(run, s, depth + 1, maxDepth, out);
    ReferenceSplit(run + s, n - s, depth + 1, maxDepth, out);
}

std::vector<Rgb> ReferencePalette(std::vector<Rgb> pixels, int maxDepth = 8) {
    std::vector<PlainLeaf> leaves;
    ReferenceSplit(pixels.data(), static_cast<int>(pixels.size()), 0, maxDepth, leaves);
    std::vector<Rgb> out;
    for (const PlainLeaf& leaf : leaves) out.push_back(PlainMean(leaf.sum, leaf.n));
    return out;
}

// The N colours as the header words them: L levels, 2^L >= N; when N is no
// power of two, the N - 2^(L-1) boxes at depth L - 1 with the largest gain
// floor(n1 n2 / (n1 + n2)) x |m1 - m2|^2 keep their halves, ties to the
// earlier box, and every other box gives the mean of all its pixels.
std::vector<Rgb> ReferenceColours(std::vector<Rgb> pixels, int colours) {
    int levels = 0;
    while ((1 << levels) < colours) ++levels;
    std::vector<PlainLeaf> leaves;
    ReferenceSplit(pixels.data(), static_cast<int>(pixels.size()), 0, levels, leaves);
    std::vector<Rgb> out;
    if ((1 << levels) == colours) {
        for (const PlainLeaf& leaf : leaves) out.push_back(PlainMean(leaf.sum, leaf.n));
        return out;
    }
    const int boxes = 1 << (levels - 1);
    std::vector<std::int64_t> gain(static_cast<std::size_t>(boxes), 0);
    for (int j = 0; j < boxes; ++j) {
        const PlainLeaf& a = leaves[static_cast<std::size_t>(2 * j)];
        const PlainLeaf& b = leaves[static_cast<std::size_t>(2 * j + 1)];
        if (a.n == 0 || b.n == 0) continue;
        const Rgb ma = PlainMean(a.sum, a.n), mb = PlainMean(b.sum, b.n);
        const std::int64_t d = (ma.red - mb.red) * (ma.red - mb.red) + (ma.green - mb.green) * (ma.green - mb.green) +
                               (ma.blue - mb.blue) * (ma.blue - mb.blue);
        gain[static_cast<std::size_t>(j)] = std::int64_t{a.n} * b.n / (a.n + b.n) * d;
    }
    // Pick the largest remaining gain, the first box among equals, again and again.
    std::vector<bool> keeps(static_cast<std::size_t>(boxes), false);
    for (int k = 0; k < colours - boxes; ++k) {
        int best = -1;
        for (int j = 0; j < boxes; ++j) {
            if (!keeps[static_cast<std::size_t>(j)] && (best < 0 || gain[static_cast<std::size_t>(j)] > gain[static_cast<std::size_t>(best)])) best = j;
        }
        keeps[static_cast<std::size_t>(best)] = true;
    }
    for (int j = 0; j < boxes; ++j) {
        const PlainLeaf& a = leaves[static_cast<std::size_t>(2 * j)];
        const PlainLeaf& b = leaves[static_cast<std::size_t>(2 * j + 1)];
        if (keeps[static_cast<std::size_t>(j)]) {
            out.push_back(PlainMean(a.sum, a.n));
            out.push_back(PlainMean(b.sum, b.n));
        } else {
            const std::int64_t whole[3] = {a.sum[0] + b.sum[0], a.sum[1] + b.sum[1], a.sum[2] + b.sum[2]};
            out.push_back(PlainMean(whole, a.n + b.n));
        }
    }
    return out;
}

TEST(Compare, OrdersBytesAsUnsigned) {
    const unsigned char a[3] = {200, 5, 128};
    const unsigned char b[3] = {100, 5, 127};
    EXPECT_EQ(CompareRed(a, b), 1);
    EXPECT_EQ(CompareRed(b, a), -1);
    EXPECT_EQ(CompareGreen(a, b), 0);
    EXPECT_EQ(CompareBlue(a, b), 1);
    EXPECT_EQ(CompareBlue(b, a), -1);
}

TEST(BoxSplitter, DepthIsLog2OfTheColourCountRoundedUp) {
    for (const auto& [colors, depth] : {std::pair{256, 8}, {2, 1}, {16, 4}, {1, 0}, {3, 2}, {17, 5}, {255, 8}}) {
        Progress never;
        EXPECT_EQ(BoxSplitter(colors, never).MaxDepth(), depth) << colors;
    }
}

TEST(BoxSplitter, CutsHalfwayBetweenMidRangeAndMedian) {
    // Sorted red 0, 0, 10, ..., 70, 100: mid 50, first at or above it is
    // index 6, so the cut is (6 + 5) / 2 = 5.
    std::vector<Rgb> pixels;
    for (int red : {70, 0, 100, 20, 40, 0, 60, 10, 50, 30}) pixels.push_back(Rgb{static_cast<unsigned char>(red), 1, 1});
    const std::vector<Rgb> leaves = Leaves(pixels, 2);
    EXPECT_TRUE(leaves[0] == (Rgb{12, 1, 1}));  // (0 + 0 + 10 + 20 + 30) / 5
    EXPECT_TRUE(leaves[1] == (Rgb{64, 1, 1}));  // (40 + 50 + 60 + 70 + 100) / 5
}

TEST(BoxSplitter, ChoosesTheStrictlyWidestChannelAndBlueOnTies) {
    struct Case {
        const char* name;
        Rgb p, q;            // the run is p, q, p, q
        Rgb first, second;   // the two leaves of one split
    };
    const Rgb zero{0, 0, 0};
    const Case cases[] = {
        {"red_alone_widest", zero, {100, 0, 0}, zero, {100, 0, 0}},
        {"green_alone_widest", zero, {0, 100, 0}, zero, {0, 100, 0}},
        {"red_above_tied_green_and_blue", {0, 0, 50}, {100, 50, 0}, {0, 0, 50}, {100, 50, 0}},
        // Ties pick blue even where blue has no range: the cut falls at a
        // quarter of the run in its original order.
        {"red_ties_green", zero, {100, 100, 0}, zero, {66, 66, 0}},
        {"green_ties_blue", {0, 0, 100}, {0, 100, 0}, {0, 100, 0}, {0, 0, 100}},
        {"red_ties_blue", {0, 0, 100}, {100, 0, 0}, {100, 0, 0}, {0, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rgb> leaves = Leaves({c.p, c.q, c.p, c.q}, 2);
        EXPECT_TRUE(leaves[0] == c.first);
        EXPECT_TRUE(leaves[1] == c.second);
    }
}

TEST(BoxSplitter, EqualKeysKeepTheirOrder) {
    // Red decides; the three reds of 0 stay in input order, so the cut of 2
    // takes the first two of them.
    const std::vector<Rgb> leaves = Leaves({{0, 0, 0}, {200, 0, 0}, {0, 10, 0}, {0, 40, 0}}, 2);
    EXPECT_TRUE(leaves[0] == (Rgb{0, 5, 0}));
    EXPECT_TRUE(leaves[1] == (Rgb{100, 20, 0}));
}

TEST(OctQuantize, SmallPicturesFillEveryLeaf) {
    const Rgb zero{0, 0, 0};
    const Rgb c{30, 60, 90};
    EXPECT_TRUE(PaletteOf({}) == std::vector<Rgb>(256, zero));

    std::vector<Rgb> one = PaletteOf({c});
    EXPECT_TRUE(one[255] == c);
    EXPECT_TRUE(std::all_of(one.begin(), one.end() - 1, [&](const Rgb& e) { return e == zero; }));

    const std::vector<Rgb> flat = PaletteOf(std::vector<Rgb>(1000, c));
    EXPECT_TRUE(flat[255] == c);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [&](const Rgb& e) { return e == c || e == zero; }));
    EXPECT_GT(std::count(flat.begin(), flat.end(), c), 1);
}

TEST(OctQuantize, FillsOnlyTheRequestedEntries) {
    const std::vector<Rgb> pixels = RandomPixels(3000, 5);
    const std::vector<Rgb> all = PaletteOf(pixels);
    Palette p;
    for (Rgb& e : p.entries) e = Rgb{7, 7, 7};
    p.Quantize(pixels.data(), 3000, 10);
    for (int i = 0; i < kPaletteSize; ++i) {
        EXPECT_TRUE(p.entries[i] == (i < 10 ? all[static_cast<std::size_t>(i)] : Rgb{0, 0, 0})) << i;
    }
}

TEST(OctQuantize, MatchesThePlainSplitAndLeavesPixelsAlone) {
    std::vector<std::vector<Rgb>> pictures;
    for (int n : {2, 3, 5, 255, 256, 257, 10007}) pictures.push_back(RandomPixels(n, static_cast<std::uint32_t>(n)));
    std::vector<Rgb> banded = RandomPixels(20000, 9);
    for (Rgb& p : banded) p = Rgb{static_cast<unsigned char>(p.red & 0xF0), static_cast<unsigned char>(p.green >> 6), 77};
    pictures.push_back(banded);
    // A photograph: long runs of equal keys, cut inside them at every level.
    pictures.push_back(SamplePixels("chelsea.bmp"));
    for (const std::vector<Rgb>& picture : pictures) {
        SCOPED_TRACE(picture.size());
        const std::vector<Rgb> before = picture;
        EXPECT_TRUE(PaletteOf(picture) == ReferencePalette(picture));
        EXPECT_TRUE(picture == before);
    }
}

TEST(BoxSplitter, MatchesThePlainSplitAtEveryDepth) {
    // Odd and even depths leave the runs in different buffers, the last split
    // takes its leaves without sorting, and a run already in order of its
    // channel is not sorted again: each is its own path.
    std::vector<Rgb> banded = RandomPixels(5000, 11);
    for (Rgb& p : banded) p = Rgb{static_cast<unsigned char>(p.red >> 6), static_cast<unsigned char>(p.green >> 5), p.blue};
    // Red stays the widest for several levels, so runs come already in order
    // of the channel they split on, with many equal keys at each cut.
    std::vector<Rgb> reddish = RandomPixels(6000, 13);
    for (Rgb& p : reddish) p = Rgb{static_cast<unsigned char>(p.red & 0xF8), static_cast<unsigned char>(p.green >> 5), static_cast<unsigned char>(p.blue >> 6)};
    for (const std::vector<Rgb>& picture : {RandomPixels(3001, 3), banded, reddish}) {
        for (const auto& [colors, depth] : {std::pair{1, 0}, {2, 1}, {4, 2}, {8, 3}, {64, 6}, {512, 9}}) {
            SCOPED_TRACE(colors);
            EXPECT_TRUE(Leaves(picture, colors) == ReferencePalette(picture, depth));
        }
    }
}

TEST(BoxSplitter, KeepsTheHalvesOfTheBoxesThatGainMostForEveryColourCount) {
    // Few colours in many pixels: boxes with empty halves and equal gains,
    // where the tie rule decides.
    std::vector<Rgb> few = RandomPixels(4000, 21);
    for (Rgb& p : few) p = Rgb{static_cast<unsigned char>(p.red & 0x80), static_cast<unsigned char>(p.green & 0xC0), 9};
    for (const std::vector<Rgb>& picture : {RandomPixels(5003, 17), few, SamplePixels("chelsea.bmp"), std::vector<Rgb>(9, Rgb{1, 2, 3})}) {
        for (int colours : {2, 3, 7, 16, 17, 64, 100, 255, 256}) {
            SCOPED_TRACE(std::to_string(picture.size()) + " pixels, " + std::to_string(colours) + " colours");
            EXPECT_TRUE(Leaves(picture, colours) == ReferenceColours(picture, colours));
        }
    }
}

}  // namespace

TEST(BoxSplitter, SeveralThreadsGiveThePlainSplit) {
    // Pictures past the size whose passes go to several threads, and whose
    // boxes below the first levels each go to a thread of their own.
    std::vector<Rgb> banded = RandomPixels(300 * 300, 41);
    for (Rgb& p : banded) p = Rgb{static_cast<unsigned char>(p.red >> 5), static_cast<unsigned char>(p.green & 0xC0), static_cast<unsigned char>(p.blue >> 4)};
    for (const std::vector<Rgb>& picture : {SamplePixels("chelsea.bmp"), banded}) {
        for (const int colours : {256, 100, 4}) {
            const std::vector<Rgb> plain = ReferenceColours(picture, colours);
            for (const int threads : {2, 3, 8}) {
                SCOPED_TRACE(std::to_string(picture.size()) + " pixels, " + std::to_string(colours) + " colours, " +
                             std::to_string(threads) + " threads");
                Progress never;
                BoxSplitter splitter(colours, never, threads);
                splitter.Split(picture.data(), static_cast<int>(picture.size()));
                ASSERT_EQ(splitter.ColorCount(), colours);
                EXPECT_TRUE(std::vector<Rgb>(splitter.Colors(), splitter.Colors() + colours) == plain);
            }
        }
    }
}
