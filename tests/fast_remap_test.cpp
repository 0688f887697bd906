// SPDX-License-Identifier: MIT
// The choice between the grid and the exhaustive search (nearest_mapper.h),
// and the library's remap of the sample pictures with and without diffusion
// against the exhaustive search.
#include "nearest/nearest_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// The pictures of the remap tests: the samples, in slow builds each cut to
// its first rows (still more pixels than the grid needs), whose exhaustive
// references are slow there.
constexpr std::size_t kSlowBuildPixels = std::size_t{1} << 16;

std::vector<SamplePicture> RemapPictures() {
    std::vector<SamplePicture> out = SamplePictures();
    if (!kSlowBuild) return out;
    for (SamplePicture& p : out) {
        p.height = std::min(p.height, static_cast<int>(kSlowBuildPixels / static_cast<std::size_t>(p.width)));
        p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    }
    return out;
}

// Each picture's own two palettes and the next sample's box-split one; in
// slow builds its own box-split one.
std::vector<int> PalettesFor(int picture) {
    if (kSlowBuild) return {2 * picture};
    return {2 * picture, 2 * picture + 1, (2 * picture + 2) % kSamplePalettes};
}

std::vector<unsigned char> Remapped(const SamplePicture& picture, const NamedPalette& palette, tintsort_dither dither) {
    const tintsort_image image = ImageOf(picture);
    std::vector<unsigned char> out(picture.pixels.size());
    EXPECT_EQ(tintsort_remap(&image, &palette.entries[0].red, kMaxPaletteEntries, dither, nullptr, out.data()), TINTSORT_OK);
    return out;
}

// tintsort_remap against the exhaustive kernel, and the grid alone, with a
// budget that never runs out (a picture of 2^40 pixels as far as the budget
// goes), against it too.
TEST(Remap, SamplePicturesMapAsTheExhaustiveSearchMapsThem) {
    const std::vector<SamplePicture> pictures = RemapPictures();
    for (int at = 0; at < static_cast<int>(pictures.size()); ++at) {
        const SamplePicture& picture = pictures[static_cast<std::size_t>(at)];
        const auto n = static_cast<int>(picture.pixels.size());
        for (const int which : PalettesFor(at)) {
            const NamedPalette& palette = SamplePalette(which);
            SCOPED_TRACE(picture.name + " with " + palette.name);
            std::vector<unsigned char> expected(picture.pixels.size()), got(picture.pixels.size());
            NearestSearch(palette.entries.data(), kMaxPaletteEntries).FindNearest(picture.pixels.data(), n, expected.data());
            EXPECT_TRUE(Remapped(picture, palette, TINTSORT_DITHER_NONE) == expected);
            NearestMapper mapper(palette.entries.data(), kMaxPaletteEntries, std::int64_t{1} << 40);
            mapper.FindNearest(picture.pixels.data(), n, got.data());
            EXPECT_TRUE(mapper.UsesGrid());
            EXPECT_TRUE(got == expected);
        }
    }
}

// Diffusion row by row through the grid, on every picture whatever its size,
// and tintsort_remap's diffusion, against the exhaustive diffusion.
TEST(Remap, DiffusedSamplePicturesMapAsTheExhaustiveDiffusionMapsThem) {
    const std::vector<SamplePicture> pictures = RemapPictures();
    for (int at = 0; at < static_cast<int>(pictures.size()); ++at) {
        const SamplePicture& picture = pictures[static_cast<std::size_t>(at)];
        for (const int which : PalettesFor(at)) {
            const NamedPalette& palette = SamplePalette(which);
            SCOPED_TRACE(picture.name + " with " + palette.name);
            // Pictures of no pixels and of 2^40 as far as the choice goes: the
            // exhaustive search throughout, and the grid with a budget that
            // never runs out.
            Diffusion exhaustive(palette.entries.data(), kMaxPaletteEntries, picture.width, 0);
            Diffusion fast(palette.entries.data(), kMaxPaletteEntries, picture.width, std::int64_t{1} << 40);
            std::vector<unsigned char> expected(picture.pixels.size()), got(picture.pixels.size());
            for (int y = 0; y < picture.height; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
                exhaustive.MapRow(picture.pixels.data() + row, expected.data() + row);
                fast.MapRow(picture.pixels.data() + row, got.data() + row);
            }
            EXPECT_FALSE(exhaustive.UsesGrid());
            EXPECT_TRUE(fast.UsesGrid());
            EXPECT_TRUE(got == expected);
            EXPECT_TRUE(Remapped(picture, palette, TINTSORT_DITHER_FLOYD_STEINBERG) == expected);
        }
    }
}

}  // namespace
