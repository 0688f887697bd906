// SPDX-License-Identifier: MIT
// Every fast method of NearestSearch against Palette::FindNearest, index for
// index: duplicates and ties are where a rearranged distance goes wrong.
#include "nearest/nearest_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "palette.h"
#include "test_support.h"

using namespace tintsort;

namespace {

using Method = NearestSearch::Method;

const Method kFastMethods[] = {Method::kPortable, Method::kAvx2};

std::string NameOf(Method m) { return m == Method::kPortable ? "portable" : m == Method::kAvx2 ? "avx2" : "plain"; }

std::vector<Method> AvailableFastMethods() {
    std::vector<Method> out;
    for (Method m : kFastMethods) {
        if (NearestSearch::Available(m)) out.push_back(m);
    }
    return out;
}

unsigned char Byte(std::uint32_t v) { return static_cast<unsigned char>(v); }

// The kinds of palette whose ties and extremes a fast search must get right.
Palette MakePalette(int kind, std::uint32_t seed) {
    Palette p;
    const std::vector<Rgb> random = RandomPixels(kPaletteSize, seed);
    for (int i = 0; i < kPaletteSize; ++i) {
        const Rgb r = random[static_cast<std::size_t>(i)];
        switch (kind) {
            case 0:  // all distinct at random
                p.entries[i] = r;
                break;
            case 1:  // all zero: every pixel ties across the whole palette
                p.entries[i] = Rgb{0, 0, 0};
                break;
            case 2:  // four colours repeated at random places
                p.entries[i] = random[r.red % 4];
                break;
            case 3:  // few distinct values per channel
                p.entries[i] = Rgb{Byte(r.red & 0xC0), Byte(r.green & 0x80), Byte(r.blue & 0xE0)};
                break;
            default:  // only the extremes 0 and 255
                p.entries[i] = Rgb{Byte(r.red >> 7 ? 255 : 0), Byte(r.green >> 7 ? 255 : 0), Byte(r.blue >> 7 ? 255 : 0)};
                break;
        }
    }
    return p;
}
constexpr int kPaletteKinds = 5;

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

void ExpectSameAsPlain(const Palette& p, const std::vector<Rgb>& pixels, Method m) {
    const NearestSearch search(p.entries, kPaletteSize, m);
    std::vector<unsigned char> indexes(pixels.size());
    search.FindNearest(pixels.data(), static_cast<int>(pixels.size()), indexes.data());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(indexes[i], p.FindNearest(pixels[i])) << "pixel " << i << " of " << pixels.size();
    }
}

TEST(NearestSearch, FastMethodsGiveThePlainIndexOnThousandsOfPalettes) {
    const std::vector<Method> methods = AvailableFastMethods();
    if (methods.empty()) GTEST_SKIP() << "this build has no fast method";
    for (Method m : methods) {
        SCOPED_TRACE(NameOf(m));
        for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
            const int kind = static_cast<int>(seed % kPaletteKinds);
            SCOPED_TRACE("kind " + std::to_string(kind) + ", seed " + std::to_string(seed));
            const Palette p = MakePalette(kind, seed);
            ExpectSameAsPlain(p, PixelsFor(p, seed * 31, 40), m);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(NearestSearch, PixelCountsAroundTheBlockSize) {
    const Palette p = MakePalette(2, 99);
    const std::vector<Rgb> pixels = RandomPixels(200, 5);
    for (Method m : {Method::kPlain, Method::kPortable, Method::kAvx2}) {
        if (!NearestSearch::Available(m)) continue;
        SCOPED_TRACE(NameOf(m));
        for (int count : {0, 1, 31, 32, 33, 63, 64, 65, 199}) {
            SCOPED_TRACE(count);
            // Bytes past `count` must stay untouched.
            std::vector<unsigned char> indexes(pixels.size(), 0xAB);
            NearestSearch(p.entries, kPaletteSize, m).FindNearest(pixels.data(), count, indexes.data());
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(indexes[static_cast<std::size_t>(i)], p.FindNearest(pixels[static_cast<std::size_t>(i)])) << i;
            }
            EXPECT_TRUE(std::all_of(indexes.begin() + count, indexes.end(), [](unsigned char b) { return b == 0xAB; }));
        }
    }
}

TEST(NearestSearch, MapWritesTheNearestColoursInPlaceToo) {
    const Palette p = MakePalette(0, 3);
    // More than one chunk of the mapping loop, and not a whole block.
    const std::vector<Rgb> pixels = SamplePixels("chelsea.bmp");
    std::vector<Rgb> expected(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) expected[i] = p.entries[p.FindNearest(pixels[i])];
    for (Method m : {Method::kPlain, Method::kPortable, Method::kAvx2}) {
        if (!NearestSearch::Available(m)) continue;
        SCOPED_TRACE(NameOf(m));
        const NearestSearch search(p.entries, kPaletteSize, m);
        std::vector<Rgb> out(pixels.size());
        search.Map(pixels.data(), static_cast<int>(pixels.size()), out.data());
        EXPECT_TRUE(out == expected);
        std::vector<Rgb> inPlace = pixels;
        search.Map(inPlace.data(), static_cast<int>(inPlace.size()), inPlace.data());
        EXPECT_TRUE(inPlace == expected);
    }
}

TEST(NearestSearch, FastestIsAvailable) {
    EXPECT_TRUE(NearestSearch::Available(NearestSearch::Fastest()));
    EXPECT_TRUE(NearestSearch::Available(Method::kPlain));
#if !TINTSORT_VECTOR
    EXPECT_EQ(NearestSearch::Fastest(), Method::kPlain);
#endif
}

}  // namespace
