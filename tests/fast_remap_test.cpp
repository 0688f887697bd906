// SPDX-License-Identifier: MIT
// The choice between the grid and the exhaustive search (nearest_mapper.h),
// and the library's remap of the sample pictures with and without diffusion
// against the exhaustive search.
#include "nearest/nearest_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_speed.h"
#include "nearest/diffusion.h"
#include "nearest/nearest_search.h"
#include "sample_palettes.h"
#include "test_support.h"
#include "tintsort.h"

using namespace tintsort;

namespace {

// A picture of noise against a random palette: every pixel fills a block, so
// the grid runs over its budget and the exhaustive search finishes the work.
TEST(NearestMapper, FallsBackToTheExhaustiveSearchWithTheSameAnswers) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 41);
    const std::vector<Rgb> noise = RandomPixels(1 << 17, 43);
    const int n = static_cast<int>(noise.size());
    std::vector<unsigned char> expected(noise.size()), got(noise.size());
    NearestSearch(palette.data(), kMaxPaletteEntries).FindNearest(noise.data(), n, expected.data());
    NearestMapper mapper(palette.data(), kMaxPaletteEntries, n);
    ASSERT_TRUE(mapper.UsesGrid());
    constexpr int kPiece = 4096;
    for (int at = 0; at < n; at += kPiece) mapper.FindNearest(noise.data() + at, std::min(kPiece, n - at), got.data() + at);
    EXPECT_FALSE(mapper.UsesGrid());
    EXPECT_TRUE(got == expected);
}

TEST(NearestMapper, SmallPicturesUseTheExhaustiveSearch) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 47);
    EXPECT_FALSE(NearestMapper(palette.data(), kMaxPaletteEntries, kMinGridPixels - 1).UsesGrid());
    EXPECT_TRUE(NearestMapper(palette.data(), kMaxPaletteEntries, kMinGridPixels).UsesGrid());
    EXPECT_FALSE(NearestFinder(palette.data(), kMaxPaletteEntries, kMinDiffusionGridPixels - 1).UsesGrid());
    EXPECT_TRUE(NearestFinder(palette.data(), kMaxPaletteEntries, kMinDiffusionGridPixels).UsesGrid());
}

// The library's remap of each sample with its own two palettes and the next
// sample's box-split one (in slow builds its own box-split one only), with and
// without diffusion, against the exhaustive search row by row; the grid must
// have done the whole work wherever the picture is large enough for it.
TEST(Remap, SamplePicturesMapAsTheExhaustiveSearchMapsThem) {
    const int pictures = static_cast<int>(SamplePictures().size());
    for (int at = 0; at < pictures; ++at) {
        const SamplePicture& picture = SamplePictures()[static_cast<std::size_t>(at)];
        const tintsort_image image = ImageOf(picture);
        const auto n = static_cast<int>(picture.pixels.size());
        const std::vector<int> chosen =
            kSlowBuild ? std::vector<int>{2 * at} : std::vector<int>{2 * at, 2 * at + 1, (2 * at + 2) % kSamplePalettes};
        for (const int which : chosen) {
            const NamedPalette& palette = SamplePalette(which);
            SCOPED_TRACE(picture.name + " with " + palette.name);
            std::vector<unsigned char> expected(picture.pixels.size()), got(picture.pixels.size());
            NearestSearch(palette.entries.data(), kMaxPaletteEntries).FindNearest(picture.pixels.data(), n, expected.data());
            ASSERT_EQ(tintsort_remap(&image, &palette.entries[0].red, kMaxPaletteEntries, TINTSORT_DITHER_NONE, nullptr, got.data()),
                      TINTSORT_OK);
            EXPECT_TRUE(got == expected);
            NearestMapper mapper(palette.entries.data(), kMaxPaletteEntries, n);
            mapper.FindNearest(picture.pixels.data(), n, got.data());
            EXPECT_TRUE(mapper.UsesGrid());

            // A picture of no pixels as far as the choice goes: the exhaustive search throughout.
            Diffusion exhaustive(palette.entries.data(), kMaxPaletteEntries, picture.width, 0);
            Diffusion fast(palette.entries.data(), kMaxPaletteEntries, picture.width, n);
            std::vector<unsigned char> fastOut(picture.pixels.size());
            for (int y = 0; y < picture.height; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
                exhaustive.MapRow(picture.pixels.data() + row, expected.data() + row);
                fast.MapRow(picture.pixels.data() + row, fastOut.data() + row);
            }
            EXPECT_FALSE(exhaustive.UsesGrid());
            EXPECT_EQ(fast.UsesGrid(), n >= kMinDiffusionGridPixels);
            EXPECT_TRUE(fastOut == expected);
            ASSERT_EQ(tintsort_remap(&image, &palette.entries[0].red, kMaxPaletteEntries, TINTSORT_DITHER_FLOYD_STEINBERG,
                                     nullptr, got.data()),
                      TINTSORT_OK);
            EXPECT_TRUE(got == expected);
        }
    }
}

}  // namespace
