// SPDX-License-Identifier: MIT
#include "palette.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

// Checks a palette's nearest-entry search and the file it saves. Palettes hold either one colour
// throughout, so that entries tie, or seeded random colours, so that a failing seed can be run
// again. The search is held first to hand-made ties and then to an independent reference. Saved
// files are read back byte by byte, and failed saves are judged by the return value and the text
// on stdout.
Palette Filled(Rgb colour) {
    Palette p;
    for (Rgb& e : p.entries) e = colour;
    return p;
}

Palette RandomPalette(std::uint32_t seed) {
    Palette p;
    const std::vector<Rgb> colours = RandomPixels(kPaletteSize, seed);
    std::copy(colours.begin(), colours.end(), p.entries);
    return p;
}

TEST(PaletteFindNearest, TiesGoToTheHighestIndex) {
    struct Case {
        const char* name;
        Palette palette;
        Rgb pixel;
        int expected;
    };
    // Both entries match the pixel exactly, so a search that kept the first match would answer 3
    // instead of 200.
    Palette twoMatches = Filled({9, 9, 9});
    twoMatches.entries[3] = twoMatches.entries[200] = Rgb{40, 50, 60};
    // Entries 10 and 20 differ from {10, 10, 10} by +2 and -2 in red alone, and the black entries
    // by 10 in each channel, so the tie rule decides.
    Palette equidistant = Filled({0, 0, 0});
    equidistant.entries[10] = Rgb{12, 10, 10};
    equidistant.entries[20] = Rgb{8, 10, 10};
    const Case cases[] = {
        {"all_zero_palette", Filled({0, 0, 0}), {17, 99, 3}, 255},
        {"white_against_all_zero", Filled({0, 0, 0}), {255, 255, 255}, 255},
        {"black_against_all_white", Filled({255, 255, 255}), {0, 0, 0}, 255},
        {"exact_matches_at_3_and_200", twoMatches, {40, 50, 60}, 200},
        {"equal_distance_either_side", equidistant, {10, 10, 10}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.palette.FindNearest(c.pixel), c.expected);
    }
}

TEST(PaletteFindNearest, AgreesWithAnIndependentSearch) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Palette p = RandomPalette(seed);
        // Few distinct values make many ties.
        if (seed % 2 == 0) {
            // Two bits each of red and green and no blue leave at most 4 x 4 = 16 colours.
            for (Rgb& e : p.entries) e = Rgb{static_cast<unsigned char>(e.red & 0xC0), static_cast<unsigned char>(e.green & 0xC0), 0};
        }
        for (const Rgb& q : RandomPixels(500, seed * 77)) {
            ASSERT_EQ(p.FindNearest(q), ReferenceNearest(p.entries, kPaletteSize, q)) << "seed " << seed;
        }
    }
}

TEST(PaletteSave, WritesRedGreenBlueOfEveryEntry) {
    ScratchDir dir;
    const Palette p = RandomPalette(3);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(p.Save((dir / "p.act").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const Bytes file = ReadFile(dir / "p.act");
    // 256 entries of 3 bytes make 768, which leaves no room for a header or trailer.
    ASSERT_EQ(file.size(), 768u);
    for (int i = 0; i < kPaletteSize; ++i) {
        EXPECT_EQ(file[3 * static_cast<std::size_t>(i)], p.entries[i].red);
        EXPECT_EQ(file[3 * static_cast<std::size_t>(i) + 1], p.entries[i].green);
        EXPECT_EQ(file[3 * static_cast<std::size_t>(i) + 2], p.entries[i].blue);
    }
}

TEST(PaletteSave, ReportsFilesItCannotCreateOrWrite) {
    ScratchDir dir;
    const Palette p = Filled({1, 2, 3});
    // A directory cannot be opened for writing, while Linux's /dev/full opens but refuses the
    // data, so the cases reach different messages.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path(), "Cannot create pal file!"},
        {"/dev/full", "Cannot write pal file!"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        const bool ok = p.Save(path.c_str());
        std::fflush(stdout);
        EXPECT_FALSE(ok);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    }
}

}  // namespace
