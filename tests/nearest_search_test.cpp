// SPDX-License-Identifier: MIT
// Every version of the two nearest kernels, for many pixels (NearestSearch)
// and one colour at a time (NearestOneSearch), against the plain version,
// index for index, and the plain versions against the test's own reference:
// duplicates, ties and short palettes are where a rearranged distance goes
// wrong.
#include "nearest/kernels/nearest_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "nearest/kernels/nearest_one.h"
#include "palette.h"
#include "test_support.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

unsigned char Byte(std::uint32_t v) { return static_cast<unsigned char>(v); }

// The kinds of palette whose ties and extremes a fast search must get right.
enum class PaletteKind {
    kDistinct,          // all distinct at random
    kAllZero,           // every pixel ties across the whole palette
    kFourColours,       // four colours repeated at random places
    kFewValues,         // few distinct values per channel
    kOnlyTheExtremes,   // every channel 0 or 255
};
constexpr PaletteKind kPaletteKinds[] = {PaletteKind::kDistinct, PaletteKind::kAllZero, PaletteKind::kFourColours,
                                         PaletteKind::kFewValues, PaletteKind::kOnlyTheExtremes};

Palette MakePalette(PaletteKind kind, std::uint32_t seed) {
    Palette p;
    const std::vector<Rgb> random = RandomPixels(kPaletteSize, seed);
    for (int i = 0; i < kPaletteSize; ++i) {
        const Rgb r = random[static_cast<std::size_t>(i)];
        switch (kind) {
            case PaletteKind::kDistinct:
                p.entries[i] = r;
                break;
            case PaletteKind::kAllZero:
                p.entries[i] = Rgb{0, 0, 0};
                break;
            case PaletteKind::kFourColours:
                p.entries[i] = random[r.red % 4];
                break;
            case PaletteKind::kFewValues:
                p.entries[i] = Rgb{Byte(r.red & 0xC0), Byte(r.green & 0x80), Byte(r.blue & 0xE0)};
                break;
            case PaletteKind::kOnlyTheExtremes:
                p.entries[i] = Rgb{Byte(r.red >> 7 ? 255 : 0), Byte(r.green >> 7 ? 255 : 0), Byte(r.blue >> 7 ? 255 : 0)};
                break;
        }
    }
    return p;
}

// Entries a search is given: a whole palette and shorter ones, whose padded
// places must never be found.
constexpr int kEntryCounts[] = {256, 255, 100, 7, 2, 1};

// Random pixels, the palette's own colours, the corners of the cube and
// pixels one step from an entry, where equal distances are common.
std::vector<Rgb> PixelsFor(const Palette& p, std::uint32_t seed, int randomCount) {
    std::vector<Rgb> out = RandomPixels(randomCount, seed);
    for (int i = 0; i < kPaletteSize; i += 7) {
        const Rgb e = p.entries[i];
        out.push_back(e);
        out.push_back(Rgb{Byte(e.red ^ 1), e.green, Byte(e.blue ^ 1)});
    }
    for (int corner = 0; corner < 8; ++corner) {
        out.push_back(Rgb{Byte(corner & 1 ? 255 : 0), Byte(corner & 2 ? 255 : 0), Byte(corner & 4 ? 255 : 0)});
    }
    out.push_back(Rgb{128, 128, 128});
    out.push_back(Rgb{127, 128, 129});
    return out;
}

// The index of each pixel among the first `count` entries, by either search.
std::vector<int> Indexes(const Palette& p, int count, const std::vector<Rgb>& pixels, NearestBlockKernel* kernel) {
    std::vector<unsigned char> found(pixels.size());
    NearestSearch(p.entries, count, kernel).FindNearest(pixels.data(), static_cast<int>(pixels.size()), found.data());
    return std::vector<int>(found.begin(), found.end());
}
std::vector<int> Indexes(const Palette& p, int count, const std::vector<Rgb>& pixels, NearestOneKernel* kernel) {
    const NearestOneSearch search(p.entries, count, kernel);
    std::vector<int> found;
    for (const Rgb& pixel : pixels) found.push_back(search.Find(pixel));
    return found;
}

void ExpectSameIndexes(const std::vector<int>& got, const std::vector<int>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "pixel " << i << " of " << got.size();
}

// The case of one seed: a palette of each kind and entry count in turn, and
// the pixels where its ties lie.
struct SeedCase {
    explicit SeedCase(std::uint32_t seed)
        : kind(kPaletteKinds[seed % std::size(kPaletteKinds)]),
          count(kEntryCounts[seed % std::size(kEntryCounts)]),
          palette(MakePalette(kind, seed)),
          pixels(PixelsFor(palette, seed * 31, 40)),
          name("kind " + std::to_string(static_cast<int>(kind)) + ", " + std::to_string(count) + " entries, seed " +
               std::to_string(seed)) {}

    PaletteKind kind;
    int count;
    Palette palette;
    std::vector<Rgb> pixels;
    std::string name;
};

// Every usable version of `table` against its plain version.
template <typename Kernel, std::size_t N>
void ExpectEveryVersionLikeThePlainOne(const KernelVersion<Kernel> (&table)[N], std::uint32_t seeds) {
    for (const auto& version : UsableVersions(table)) {
        SCOPED_TRACE(version.name);
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
            const SeedCase c(seed);
            SCOPED_TRACE(c.name);
            ExpectSameIndexes(Indexes(c.palette, c.count, c.pixels, version.function),
                              Indexes(c.palette, c.count, c.pixels, PlainVersion(table).function));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(NearestSearch, EveryVersionGivesThePlainIndexOnThousandsOfPalettes) {
    ExpectEveryVersionLikeThePlainOne(kNearestBlockKernels, 2000);
}

TEST(NearestOneSearch, EveryVersionGivesThePlainIndexOnThousandsOfPalettes) {
    ExpectEveryVersionLikeThePlainOne(kNearestOneKernels, 2000);
}

TEST(NearestSearch, PlainVersionsFollowTheNearestRule) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const SeedCase c(seed);
        SCOPED_TRACE(c.name);
        std::vector<int> want;
        for (const Rgb& pixel : c.pixels) want.push_back(ReferenceNearest(c.palette.entries, c.count, pixel));
        const std::vector<int> block = Indexes(c.palette, c.count, c.pixels, PlainVersion(kNearestBlockKernels).function);
        const std::vector<int> one = Indexes(c.palette, c.count, c.pixels, PlainVersion(kNearestOneKernels).function);
        ASSERT_NO_FATAL_FAILURE(ExpectSameIndexes(block, want));
        ASSERT_NO_FATAL_FAILURE(ExpectSameIndexes(one, want));
    }
}

TEST(NearestSearch, PixelCountsAroundTheBlockSize) {
    const Palette p = MakePalette(PaletteKind::kFourColours, 99);
    const std::vector<Rgb> pixels = RandomPixels(200, 5);
    for (const auto& version : UsableVersions(kNearestBlockKernels)) {
        SCOPED_TRACE(version.name);
        for (int count : {0, 1, 31, 32, 33, 63, 64, 65, 199}) {
            SCOPED_TRACE(count);
            // Bytes past `count` must stay untouched.
            std::vector<unsigned char> indexes(pixels.size(), 0xAB);
            NearestSearch(p.entries, kPaletteSize, version.function).FindNearest(pixels.data(), count, indexes.data());
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(indexes[static_cast<std::size_t>(i)], p.FindNearest(pixels[static_cast<std::size_t>(i)])) << i;
            }
            EXPECT_TRUE(std::all_of(indexes.begin() + count, indexes.end(), [](unsigned char b) { return b == 0xAB; }));
        }
    }
}

TEST(NearestSearch, MapWritesTheNearestColoursInPlaceToo) {
    const Palette p = MakePalette(PaletteKind::kDistinct, 3);
    // More than one chunk of the mapping loop, and not a whole block.
    const std::vector<Rgb> pixels = SamplePixels("chelsea.bmp");
    std::vector<Rgb> expected(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) expected[i] = p.entries[p.FindNearest(pixels[i])];
    for (const auto& version : UsableVersions(kNearestBlockKernels)) {
        SCOPED_TRACE(version.name);
        const NearestSearch search(p.entries, kPaletteSize, version.function);
        std::vector<Rgb> out(pixels.size());
        search.Map(pixels.data(), static_cast<int>(pixels.size()), out.data());
        EXPECT_TRUE(out == expected);
        std::vector<Rgb> inPlace = pixels;
        search.Map(inPlace.data(), static_cast<int>(inPlace.size()), inPlace.data());
        EXPECT_TRUE(inPlace == expected);
    }
}

}  // namespace
