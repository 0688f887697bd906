// SPDX-License-Identifier: MIT
// The choice between the grid and the exhaustive search (nearest_mapper.h),
// and the library's remap of the sample pictures with and without diffusion
// against the exhaustive search.
#include "nearest/remap/nearest_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "build_speed.h"
#include "nearest/remap/diffusion.h"
#include "nearest/kernels/nearest_search.h"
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

// The same through the one-colour search's grid, many colours at a time:
// the answers it gives are the exhaustive ones, and it gives up within them.
TEST(NearestFinder, FindsManyThroughTheGridUntilItsBudgetRunsOut) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 61);
    const std::vector<Rgb> noise = RandomPixels(static_cast<int>(kMinDiffusionGridPixels), 67);
    const int n = static_cast<int>(noise.size());
    std::vector<unsigned char> expected(noise.size()), got(noise.size());
    NearestSearch(palette.data(), kMaxPaletteEntries).FindNearest(noise.data(), n, expected.data());
    NearestFinder finder(palette.data(), kMaxPaletteEntries, n);
    const int done = finder.FindNearestOnGrid(noise.data(), n, got.data());
    EXPECT_GT(done, 0);
    EXPECT_LT(done, n);
    EXPECT_FALSE(finder.UsesGrid());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + done, expected.begin()));
    EXPECT_EQ(finder.FindNearestOnGrid(noise.data() + done, n - done, got.data() + done), 0);
}

// A mapper set to another palette answers for it as one made anew: with its
// grid kept, after the grid was given up (a grid again), and below the
// grid's size (the exhaustive search throughout).
TEST(NearestMapper, SetToAnotherPaletteGivesItsAnswers) {
    const std::vector<Rgb> noise = RandomPixels(1 << 17, 71);
    const int n = static_cast<int>(noise.size());
    const std::vector<Rgb> first = RandomPixels(kMaxPaletteEntries, 73);
    const std::vector<Rgb> second = RandomPixels(kMaxPaletteEntries, 79);
    const std::vector<Rgb> third = RandomPixels(29, 83);
    const auto expectAnswers = [&](NearestMapper& mapper, const std::vector<Rgb>& palette, int pixels) {
        std::vector<unsigned char> expected(static_cast<std::size_t>(pixels)), got(static_cast<std::size_t>(pixels));
        NearestSearch(palette.data(), static_cast<int>(palette.size())).FindNearest(noise.data(), pixels, expected.data());
        constexpr int kPiece = 4096;
        for (int at = 0; at < pixels; at += kPiece) {
            mapper.FindNearest(noise.data() + at, std::min(kPiece, pixels - at), got.data() + at);
        }
        EXPECT_TRUE(got == expected);
    };
    NearestMapper mapper(first.data(), kMaxPaletteEntries, 1 << 16);
    expectAnswers(mapper, first, 64);  // some blocks and lists of the first palette
    ASSERT_TRUE(mapper.UsesGrid());
    mapper.SetPalette(second.data(), kMaxPaletteEntries);
    EXPECT_TRUE(mapper.UsesGrid());
    expectAnswers(mapper, second, n);
    EXPECT_FALSE(mapper.UsesGrid());
    mapper.SetPalette(third.data(), static_cast<int>(third.size()));
    EXPECT_TRUE(mapper.UsesGrid());
    expectAnswers(mapper, third, 64);
    NearestMapper small(first.data(), kMaxPaletteEntries, kMinGridPixels - 1);
    small.SetPalette(third.data(), static_cast<int>(third.size()));
    EXPECT_FALSE(small.UsesGrid());
    expectAnswers(small, third, static_cast<int>(kMinGridPixels - 1));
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

// Diffusion through `diffusion`, `group` rows a call (the last call takes
// what is left).
std::vector<unsigned char> Diffused(Diffusion& diffusion, const Rgb* pixels, int width, int height, int group) {
    std::vector<unsigned char> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const Rgb* rows[kMaxDiffusionRows];
    for (int y = 0; y < height; y += group) {
        const int count = std::min(group, height - y);
        for (int r = 0; r < count; ++r) rows[r] = pixels + static_cast<std::size_t>(y + r) * static_cast<std::size_t>(width);
        const Rgb* above = pixels + static_cast<std::size_t>(std::max(y - 1, 0)) * static_cast<std::size_t>(width);
        const Rgb* below = pixels + static_cast<std::size_t>(std::min(y + count, height - 1)) * static_cast<std::size_t>(width);
        diffusion.MapRows(rows, count, out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), above, below);
    }
    return out;
}

// Every version of both diffusions' kernels, through the exhaustive search and
// through the grid, one row and several rows a call, and tintsort_remap's
// diffusion, against the plain kernel's exhaustive diffusion row by row.
TEST(Remap, DiffusedSamplePicturesMapAsThePlainExhaustiveDiffusionMapsThem) {
    const std::vector<SamplePicture> pictures = RemapPictures();
    const auto check = [&](const auto& kernels, tintsort_dither dither) {
        SCOPED_TRACE(dither);
        for (int at = 0; at < static_cast<int>(pictures.size()); ++at) {
            const SamplePicture& picture = pictures[static_cast<std::size_t>(at)];
            for (const int which : PalettesFor(at)) {
                const NamedPalette& palette = SamplePalette(which);
                SCOPED_TRACE(picture.name + " with " + palette.name);
                const auto diffused = [&](std::int64_t pixels, DiffuseRowsKernel* kernel, int group, bool grid) {
                    Diffusion diffusion(palette.entries.data(), kMaxPaletteEntries, picture.width, pixels,
                                        dither == TINTSORT_DITHER_DAMPED, kernel);
                    std::vector<unsigned char> out = Diffused(diffusion, picture.pixels.data(), picture.width, picture.height, group);
                    EXPECT_EQ(diffusion.UsesGrid(), grid);
                    return out;
                };
                // Pictures of no pixels and of 2^40 as far as the choice goes:
                // the exhaustive search throughout, and the grid with a budget
                // that never runs out.
                const std::vector<unsigned char> expected = diffused(0, PlainVersion(kernels).function, 1, false);
                for (const auto& version : UsableVersions(kernels)) {
                    SCOPED_TRACE(version.name);
                    for (const int group : {1, 3, kMaxDiffusionRows}) {
                        EXPECT_TRUE(diffused(0, version.function, group, false) == expected) << group << " rows a call";
                        EXPECT_TRUE(diffused(std::int64_t{1} << 40, version.function, group, true) == expected) << group << " rows a call";
                    }
                }
                EXPECT_TRUE(Remapped(picture, palette, dither) == expected);
            }
        }
    };
    check(kDiffuseRowsKernels, TINTSORT_DITHER_FLOYD_STEINBERG);
    check(kDampedRowsKernels, TINTSORT_DITHER_DAMPED);
}

// The picture diffused with the grid, which it runs over its budget, gives
// the indexes of the exhaustive diffusion.
void ExpectGivenUpWithTheExhaustiveIndexes(const std::vector<Rgb>& palette, const std::vector<Rgb>& picture, int width,
                                           int height, bool damped) {
    const std::int64_t pixels = std::int64_t{width} * height;
    Diffusion exhaustive(palette.data(), kMaxPaletteEntries, width, 0, damped);
    Diffusion chosen(palette.data(), kMaxPaletteEntries, width, pixels, damped);
    ASSERT_TRUE(chosen.UsesGrid());
    const std::vector<unsigned char> expected = Diffused(exhaustive, picture.data(), width, height, exhaustive.RowsAtOnce());
    EXPECT_TRUE(Diffused(chosen, picture.data(), width, height, chosen.RowsAtOnce()) == expected);
    EXPECT_FALSE(chosen.UsesGrid());
}

// Noise against a random palette with either diffusion: the grid runs over its
// budget within the first rows and the exhaustive search maps the rest.
TEST(Remap, DiffusionFallsBackToTheExhaustiveSearchWithTheSameIndexes) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 53);
    constexpr int kSide = 1024;
    static_assert(std::int64_t{kSide} * kSide >= kMinDiffusionGridPixels);
    const std::vector<Rgb> noise = RandomPixels(kSide * kSide, 59);
    for (const bool damped : {false, true}) {
        SCOPED_TRACE(damped ? "damped" : "Floyd-Steinberg");
        ExpectGivenUpWithTheExhaustiveIndexes(palette, noise, kSide, kSide, damped);
    }
}

// Damped diffusion finds the sources' entries through the diffusion's grid.
// Here every other pixel is a palette colour, which damped diffusion keeps
// (a quiet pixel takes its source's entry), and the others noise; the rows
// are so wide that the first row's sources run the grid over its budget, in
// the middle of the row.
TEST(Remap, DampedDiffusionKeepsTheSourcesEntriesWhenTheGridIsGivenUp) {
    const std::vector<Rgb> palette = RandomPixels(kMaxPaletteEntries, 71);
    constexpr int kWidth = Diffusion::kMaxGroupedWidth;
    constexpr int kHeight = 16;
    static_assert(std::int64_t{kWidth} * kHeight >= kMinDiffusionGridPixels);
    std::vector<Rgb> picture = RandomPixels(kWidth * kHeight, 73);
    const std::vector<Rgb> picks = RandomPixels(kWidth * kHeight / 2, 79);
    for (std::size_t i = 0; i < picks.size(); ++i) picture[2 * i] = palette[picks[i].red];
    ExpectGivenUpWithTheExhaustiveIndexes(palette, picture, kWidth, kHeight, true);
}

}  // namespace
