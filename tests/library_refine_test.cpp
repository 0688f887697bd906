// SPDX-License-Identifier: MIT
// Exact colours and refinement through tintsort_quantize_palette's options:
// against the plain versions of the header's rules, the remap keeping every
// pixel of an exact palette, tintsort_quantize unchanged by them, the
// options' checks and the progress they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "build_speed.h"
#include "library_support.h"
#include "plain_palette_rules.h"

namespace {

// Builds palettes with tintsort_quantize_palette under chosen exact and refinement settings and
// compares them with results worked out from the same pixels by FirstAppearances and PlainRefine.
// PaletteOptions feeds Built, EntriesOf strips the result down to its colours in order, and
// ExpectWellFormed checks what EntriesOf leaves out. Pictures mostly pass through TwoImages, so
// the library sees two buffers where the plain rules see one sequence. Tests of refused or
// cancelled calls fill the palette with kCanary first and compare the whole struct afterwards.
constexpr tintsort_method kMethods[] = {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK};
constexpr tintsort_dither kDithers[] = {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED};

// Starts from the library's defaults and changes two fields. The values are not checked here,
// since some tests pass ones out of range on purpose.
tintsort_options PaletteOptions(int exact, int passes) {
    tintsort_options options;
    tintsort_options_init(&options);
    options.exact_colors = exact;
    options.refine_passes = passes;
    return options;
}

// Null `options` ask for the quantizer's palette alone. The check is an EXPECT because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
tintsort_palette Built(const std::vector<tintsort_image>& images, tintsort_method method, int colours,
                       const tintsort_options* options) {
    tintsort_palette palette;
    EXPECT_EQ(tintsort_quantize_palette(images.data(), images.size(), method, colours, options, &palette), TINTSORT_OK);
    return palette;
}

// Keeps the palette's order, so comparing two of these lists checks order and count along with the
// colours.
std::vector<Rgb> EntriesOf(const tintsort_palette& palette) {
    std::vector<Rgb> out;
    for (int i = 0; i < palette.count; ++i) out.push_back({palette.entries[i][0], palette.entries[i][1], palette.entries[i][2]});
    return out;
}

// The rest of the palette the call writes: fourth bytes 255, zeros past count.
void ExpectWellFormed(const tintsort_palette& palette) {
    for (int i = 0; i < TINTSORT_MAX_COLORS; ++i) {
        const bool used = i < palette.count;
        EXPECT_EQ(palette.entries[i][3], used ? TINTSORT_OPAQUE : 0) << i;
        if (!used) {
            // The OR of the three bytes is 0 only when each of them is 0.
            EXPECT_EQ(palette.entries[i][0] | palette.entries[i][1] | palette.entries[i][2], 0) << i;
        }
    }
}

// The picture split in two images, one laid out as BGRA with padding: the
// sequence order runs through both.
struct TwoImages {
    // Cuts after the first third of the rows: 64 x 48 pixels give height 48 and top 16, so the
    // first image takes rows 0 to 15 and the second the other 32. The pixel count must be a
    // multiple of the width, or the last part row is lost in the division.
    TwoImages(const std::vector<Rgb>& pixels, int width)
        : height(static_cast<int>(pixels.size()) / width), top(height / 3),
          first(Crop(pixels, width, 0, 0, width, top), width, top, kLayoutCases[0]),
          second(Crop(pixels, width, 0, top, width, height - top), width, height - top, kLayoutCases[7]) {}
    // The descriptors point into `first` and `second`, so this object must outlive the calls that
    // use them.
    std::vector<tintsort_image> images() const { return {first.image(), second.image()}; }
    // Members are initialised in the order they are declared. `height` and `top` must stay ahead
    // of the two pictures, whose sizes are computed from them.
    int height;
    int top;
    LaidOutPicture first;
    LaidOutPicture second;
};

TEST(LibraryExactColours, AreThePicturesOwnInOrderOfFirstAppearance) {
    constexpr int kWidth = 64;
    for (const int colours : {1, 2, 255, 256, 257}) {
        // The seed changes with the number of colours, so each count gets a picture of its own.
        const std::vector<Rgb> pixels = PictureOfColours(colours, kWidth * 48, static_cast<std::uint32_t>(colours) + 40);
        const std::vector<Rgb> expected = FirstAppearances(pixels);
        const TwoImages picture(pixels, kWidth);
        for (const tintsort_method method : kMethods) {
            // One entry too few, exactly enough, and the most that can be asked for.
            for (const int asked : {colours - 1, colours, TINTSORT_MAX_COLORS}) {
                // The single colour asks for 0 entries and the 257 colours for 257; counts outside
                // the library's range are skipped here.
                if (asked < TINTSORT_MIN_COLORS || asked > TINTSORT_MAX_COLORS) continue;
                SCOPED_TRACE(testing::Message() << colours << " colours, " << asked << " asked, method " << method);
                // No refinement passes, so that when the colours do not fit, the result can be
                // compared byte for byte with a call without options.
                const tintsort_options exact = PaletteOptions(1, 0);
                const tintsort_palette palette = Built(picture.images(), method, asked, &exact);
                ExpectWellFormed(palette);
                if (colours > asked) {
                    // The quantizer's palette, as without the option.
                    const tintsort_palette quantized = Built(picture.images(), method, asked, nullptr);
                    EXPECT_EQ(Bytes(&palette.entries[0][0], &palette.entries[0][0] + sizeof palette.entries),
                              Bytes(&quantized.entries[0][0], &quantized.entries[0][0] + sizeof quantized.entries));
                    // A picture with more colours than asked must fill all the entries asked for.
                    EXPECT_EQ(palette.count, asked);
                    continue;
                }
                // The method plays no part in `expected`: when the colours fit, both quantizers
                // must give the same list.
                EXPECT_EQ(EntriesOf(palette), expected);
            }
        }
    }
}

TEST(LibraryExactColours, TheRemapKeepsEveryPixelWithEveryDither) {
    for (const int colours : {1, 2, 255, 256}) {
        // 256 x 160 pixels: past the grid's threshold when not diffusing.
        const std::vector<Rgb> pixels = PictureOfColours(colours, 256 * 160, 77);
        // The fourth byte of each pixel is noise in this layout, so finding every colour again
        // also shows that it was not read as colour.
        const LaidOutPicture picture(pixels, 256, 160, kLayoutCases[2]);
        // Refinement is asked for as well, and must not move the entries of an exact palette.
        const tintsort_options exact = PaletteOptions(1, TINTSORT_REFINE_PASSES);
        const tintsort_palette palette = Built({picture.image()}, TINTSORT_METHOD_NETWORK, TINTSORT_MAX_COLORS, &exact);
        ASSERT_EQ(palette.count, colours);
        // Diffusion passes on the difference between a pixel and its entry. With every colour in
        // the palette that difference is 0, so the dithers too must give each pixel back.
        for (const tintsort_dither dither : kDithers) {
            SCOPED_TRACE(testing::Message() << colours << " colours, dither " << dither);
            Bytes indexes(pixels.size());
            ASSERT_EQ(tintsort_remap_palette(&picture.image(), &palette, dither, nullptr, indexes.data()), TINTSORT_OK);
            const std::vector<Rgb> entries = EntriesOf(palette);
            // Compares colours, not indexes, so the test does not depend on which entry number a
            // colour was given.
            for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(entries[indexes[i]], pixels[i]) << i;
        }
    }
}

struct RefineCase {
    const char* name;
    std::vector<Rgb> pixels;
    // Must divide the number of pixels, since TwoImages works out the height from it.
    int width;
    int colours;
    int passes;
};

std::vector<RefineCase> RefineCases() {
    const std::vector<Rgb> photo = Crop(SamplePixels("coffee.bmp"), 600, 200, 120, 160, 100);
    std::vector<Rgb> gradient;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 200; ++x) {
            // With x up to 199 and y up to 63 the values stay within a byte: y * 4 ends at 252 and
            // 255 - x at 56. Each pixel has a colour of its own, 12800 in all, far more than the 7
            // entries asked for.
            gradient.push_back({static_cast<unsigned char>(x), static_cast<unsigned char>(y * 4), static_cast<unsigned char>(255 - x)});
        }
    }
    return {
        {"photo, one pass", photo, 160, 256, 1},
        // Moves past the 8th, 16th and 24th passes; slow builds stop there,
        // since the plain rule scans every entry for every pixel.
        {"photo, the clients' passes", photo, 160, 256, kSlowBuild ? 25 : TINTSORT_REFINE_PASSES},
        {"photo, 16 colours until settled", photo, 160, 16, TINTSORT_MAX_REFINE_PASSES},
        {"gradient, 7 colours", gradient, 200, 7, 12},
        // Fewer colours than entries, refinement without exact colours: many
        // entries no pixel chooses, re-seeded until the colours run out.
        {"few colours", PictureOfColours(40, 3000, 5), 60, 100, 6},
        {"noise, 3 passes", RandomPixels(120 * 90, 21), 120, 200, 3},
    };
}

TEST(LibraryRefine, FollowsTheRuleFromEitherQuantizer) {
    for (const RefineCase& c : RefineCases()) {
        const TwoImages picture(c.pixels, c.width);
        for (const tintsort_method method : kMethods) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            // Refinement starts from the palette the same method builds without options, so the
            // expected entries are worked out afresh for each method.
            std::vector<Rgb> expected = EntriesOf(Built(picture.images(), method, c.colours, nullptr));
            // Changes `expected` in place. It gets the pixels as one run while the library gets
            // them as two images, so the two agree only if the library goes through both images as
            // one sequence.
            PlainRefine(c.pixels, expected, c.passes);
            // With exact colours, refinement runs only on pictures of more colours than asked.
            const std::vector<Rgb> own = FirstAppearances(c.pixels);
            // True for the picture of 40 colours with 100 entries asked: there exact = 1 must give
            // the 40 colours themselves, and exact = 0 the refined palette.
            const bool exactApplies = static_cast<int>(own.size()) <= c.colours;
            for (const int exact : {0, 1}) {
                const tintsort_options options = PaletteOptions(exact, c.passes);
                const tintsort_palette palette = Built(picture.images(), method, c.colours, &options);
                ExpectWellFormed(palette);
                // The condition reads as (exact == 1 && exactApplies), so `own` is expected only
                // when both hold.
                EXPECT_EQ(EntriesOf(palette), exact == 1 && exactApplies ? own : expected);
            }
        }
    }
}

// tintsort_quantize is the classic programs' palette whatever the options say.
TEST(LibraryRefine, LeavesThe768ByteCallAsItWas) {
    // 30 colours would fit an exact palette, so an option that did take effect here could show in
    // the output.
    const std::vector<Rgb> pixels = PictureOfColours(30, 80 * 50, 8);
    const LaidOutPicture picture(pixels, 80, 50, kLayoutCases[1]);
    for (const tintsort_method method : kMethods) {
        const CallResult wanted = Quantize(picture.image(), method);
        // The second pair lies outside the ranges that the palette call accepts. The call must
        // still return TINTSORT_OK, so it may not even check these two fields.
        for (const tintsort_options& options : {PaletteOptions(1, TINTSORT_REFINE_PASSES), PaletteOptions(7, -3)}) {
            const CallResult got = Quantize(picture.image(), method, &options);
            ASSERT_EQ(got.status, TINTSORT_OK);
            EXPECT_EQ(got.output, wanted.output);
        }
    }
}

TEST(LibraryRefine, RefusesOptionsOutOfRange) {
    const std::vector<Rgb> pixels = RandomPixels(40 * 30, 4);
    const LaidOutPicture picture(pixels, 40, 30, kLayoutCases[0]);
    struct Case {
        int exact;
        int passes;
        tintsort_status status;
    };
    // The values just outside each end of both ranges, then a pair at the upper limits and one
    // inside.
    const Case cases[] = {{-1, 0, TINTSORT_INVALID_ARGUMENT}, {2, 0, TINTSORT_INVALID_ARGUMENT},
                          {0, -1, TINTSORT_INVALID_ARGUMENT}, {0, TINTSORT_MAX_REFINE_PASSES + 1, TINTSORT_INVALID_ARGUMENT},
                          {1, TINTSORT_MAX_REFINE_PASSES, TINTSORT_OK}, {0, 1, TINTSORT_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exact << " " << c.passes);
        const tintsort_options options = PaletteOptions(c.exact, c.passes);
        tintsort_palette palette;
        // A known pattern in every byte, so that a refused call's writes show anywhere in the
        // struct, the count included.
        std::memset(&palette, kCanary, sizeof palette);
        const tintsort_palette untouched = palette;
        EXPECT_EQ(tintsort_quantize_palette(&picture.image(), 1, TINTSORT_METHOD_BOX_SPLIT, 16, &options, &palette), c.status);
        if (c.status != TINTSORT_OK) {
            EXPECT_EQ(std::memcmp(&palette, &untouched, sizeof palette), 0);
        }
    }
}

// Fractions that only grow, the quantizer's within the first half, and a last
// report of 1, also when the palette settles before its last pass, when it
// is exact, and when a stop during refinement leaves the palette untouched.
struct Reports {
    // The fractions in the order they came; their number is also the count that `stopAt` is
    // measured against.
    std::vector<double> fractions;
    std::size_t stopAt = 0;  // 0: never stop
};

int Record(void* user, double fraction) {
    auto* reports = static_cast<Reports*>(user);
    reports->fractions.push_back(fraction);
    // Counts from 1, which leaves 0 free to mean no stop: stopAt 3 returns 1 at the third report.
    // With >= the answer stays 1 for any report that might follow.
    return reports->stopAt != 0 && reports->fractions.size() >= reports->stopAt;
}

TEST(LibraryRefine, ReportsProgressInTwoHalves) {
    const std::vector<Rgb> photo = Crop(SamplePixels("chelsea.bmp"), 451, 100, 100, 200, 150);
    const LaidOutPicture picture(photo, 200, 150, kLayoutCases[0]);
    // Nine colours fit in the 64 entries asked for, so this picture takes the exact path, and its
    // reports must still end at 1.
    const LaidOutPicture few(PictureOfColours(9, 200 * 150, 3), 200, 150, kLayoutCases[0]);
    // The list copies the descriptors only; the pixels stay in `picture` and `few`.
    for (const tintsort_image& image : {picture.image(), few.image()}) {
        Reports reports;
        tintsort_options options = PaletteOptions(1, TINTSORT_MAX_REFINE_PASSES);
        options.progress = Record;
        options.progress_user = &reports;
        tintsort_palette palette;
        ASSERT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, 64, &options, &palette), TINTSORT_OK);
        ASSERT_FALSE(reports.fractions.empty());
        EXPECT_TRUE(std::is_sorted(reports.fractions.begin(), reports.fractions.end()));
        EXPECT_EQ(reports.fractions.back(), 1.0);
        // Keeps the callback rare: 30000 pixels and the full number of passes must stay under 400
        // reports.
        EXPECT_LT(reports.fractions.size(), 400u);
    }
    // Two runs with the same settings: `counted` hears the whole call to find a report from the
    // refinement, then `stopped` asks to stop at that one. Exact colours are off, so the passes
    // run whatever colours the picture has.
    Reports stopped;
    tintsort_options options = PaletteOptions(0, 8);
    options.progress = Record;
    options.progress_user = &stopped;
    Reports counted;
    // Only the user pointer differs, so both runs should report the same sequence.
    tintsort_options countedOptions = options;
    countedOptions.progress_user = &counted;
    tintsort_palette palette;
    ASSERT_EQ(tintsort_quantize_palette(&picture.image(), 1, TINTSORT_METHOD_BOX_SPLIT, 64, &countedOptions, &palette), TINTSORT_OK);
    // The quantizer keeps to the first half, so the first fraction above 0.5 comes from
    // refinement.
    const auto half = std::find_if(counted.fractions.begin(), counted.fractions.end(), [](double f) { return f > 0.5; });
    ASSERT_NE(half, counted.fractions.end());
    // Turns the index into a count from 1: a fraction found at index 12 gives stopAt 13, and the
    // thirteenth report asks to stop.
    stopped.stopAt = static_cast<std::size_t>(half - counted.fractions.begin()) + 1;  // during refinement
    // The counting run has filled the palette, so the pattern is set again before the call that
    // must leave it alone.
    std::memset(&palette, kCanary, sizeof palette);
    const tintsort_palette untouched = palette;
    EXPECT_EQ(tintsort_quantize_palette(&picture.image(), 1, TINTSORT_METHOD_BOX_SPLIT, 64, &options, &palette), TINTSORT_CANCELLED);
    EXPECT_EQ(std::memcmp(&palette, &untouched, sizeof palette), 0);
}

}  // namespace
