// SPDX-License-Identifier: MIT
// The tintsort program's PNG files of rows deflated in pieces: read back by
// libspng as the very pixels at every bit depth and filter, the same bytes on
// 1 to 16 threads, with pieces of many rows and of one row each; the filter
// chosen by the trials at their own level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "decode.h"
#include "png_pieces.h"
#include "png_smallest.h"

namespace {

using namespace tintsort::program;

// Rows repeating every 7 (so that deflate's matches reach back across
// pieces), each row a mix of runs and noise (so that the filters differ).
IndexedPicture Pattern(std::int32_t width, std::int32_t height, int entries) {
    IndexedPicture picture{width, height,
                           std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
                           Palette()};
    picture.palette.entries = entries;
    for (std::size_t e = 0; e < static_cast<std::size_t>(entries); ++e) {
        picture.palette.rgb[3 * e] = static_cast<std::uint8_t>(e * 37);
        picture.palette.rgb[3 * e + 1] = static_cast<std::uint8_t>(255 - e);
        picture.palette.rgb[3 * e + 2] = static_cast<std::uint8_t>(e * 11 + 5);
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t noise = (static_cast<std::uint32_t>(x) * 2654435761u) ^ static_cast<std::uint32_t>(y % 7) * 40503u;
            const std::uint32_t value = x % 64 < 32 ? static_cast<std::uint32_t>(x / 16 + y % 7) : noise >> 13;
            picture.indexes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(value % static_cast<std::uint32_t>(entries));
        }
    }
    return picture;
}

std::vector<std::uint8_t> Copy(const EncodedPng& png) { return {png.Bytes().begin(), png.Bytes().end()}; }

int IdatChunks(const std::vector<std::uint8_t>& png) {
    int count = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                                   (std::size_t{png[at + 2]} << 8) | png[at + 3];
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at) + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 8) == "IDAT") ++count;
        at += 12 + length;
    }
    return count;
}

// Every pixel of the decoded file is its index's palette colour.
void ExpectPixels(const std::vector<std::uint8_t>& png, const IndexedPicture& picture) {
    Picture decoded = DecodePicture(png, {});
    ASSERT_EQ(decoded.width(), picture.width);
    ASSERT_EQ(decoded.height(), picture.height);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = decoded.Row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::size_t e = picture.indexes[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)];
            for (std::size_t c = 0; c < 3; ++c) {
                ASSERT_EQ(row[3 * static_cast<std::size_t>(x) + c], picture.palette.rgb[3 * e + c]) << x << ", " << y;
            }
        }
    }
}

struct Case {
    const char* name;
    std::int32_t width;
    int entries;  // 2, 4, 16, 200: bit depths 1, 2, 4 and 8
};

TEST(PiecewisePng, EveryDepthAndFilterReadsBackAsItsPixelsOnEveryThreadCount) {
    // Heights of two and a half pieces, so that a piece starts mid-picture and the last is short.
    for (const Case c : {Case{"depth 1", 203, 2}, Case{"depth 2", 301, 4}, Case{"depth 4", 157, 16}, Case{"depth 8", 509, 200}}) {
        const int depth = c.entries <= 2 ? 1 : c.entries <= 4 ? 2 : c.entries <= 16 ? 4 : 8;
        const std::int64_t filteredRow = (std::int64_t{c.width} * depth + 7) / 8 + 1;
        const std::int32_t height = PieceRows(filteredRow) * 5 / 2;
        const IndexedPicture picture = Pattern(c.width, height, c.entries);
        for (const RowFilters filters : {RowFilters::kNone, RowFilters::kSub, RowFilters::kUp, RowFilters::kPaeth}) {
            SCOPED_TRACE(std::string(c.name) + ", filter " + std::to_string(static_cast<int>(filters)));
            const std::vector<std::uint8_t> one = Copy(EncodePiecewisePng(picture, 1, filters, 1));
            EXPECT_EQ(IdatChunks(one), 3);
            // Packing is the same for every filter: below 8 bits, Paeth's (which reads every neighbour) alone.
            if (depth == 8 || filters == RowFilters::kPaeth) ExpectPixels(one, picture);
            for (const int threads : {2, 3, 16}) {
                EXPECT_EQ(Copy(EncodePiecewisePng(picture, 1, filters, threads)), one) << threads << " threads";
            }
        }
    }
}

TEST(PiecewisePng, RowsLongerThanAPieceArePiecesOfOneRow) {
    const IndexedPicture picture = Pattern(static_cast<std::int32_t>(kPieceBytes) + 3, 4, 200);
    const std::vector<std::uint8_t> one = Copy(EncodePiecewisePng(picture, 6, RowFilters::kUp, 1));
    EXPECT_EQ(IdatChunks(one), 4);
    ExpectPixels(one, picture);
    EXPECT_EQ(Copy(EncodePiecewisePng(picture, 6, RowFilters::kUp, 4)), one);
}

TEST(PiecewisePng, TheSmallestOfTheTrialsIsTheSameFileOnEveryThreadCount) {
    // Whole, and sampled (past 2^18 pixels) in two pieces; each level as chosen and as given.
    for (const std::int32_t height : {100, 2200}) {
        const IndexedPicture picture = Pattern(509, height, 200);
        for (const std::optional<int> level : {std::optional<int>(), std::optional<int>(3)}) {
            SCOPED_TRACE(std::to_string(height) + " rows, level " + (level ? std::to_string(*level) : "chosen"));
            const std::vector<std::uint8_t> one = Copy(EncodeSmallestPng(picture, level, 1));
            ExpectPixels(one, picture);
            for (const int threads : {2, 4, 16}) EXPECT_EQ(Copy(EncodeSmallestPng(picture, level, threads)), one);
        }
    }
}

// Slanted ramps with a little noise, on which deflate's fast levels rank the
// filters otherwise than its slow ones (64 x 64, 11, 16: Sub at 2, Up at 7).
IndexedPicture Slants(std::int32_t side, std::uint32_t slant, std::uint32_t noise) {
    IndexedPicture picture = Pattern(side, side, 200);
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(side); ++y) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(side); ++x) {
            const std::uint32_t hash = ((x + 1000 * y) * 2654435761u) >> 16;
            picture.indexes[y * static_cast<std::uint32_t>(side) + x] = static_cast<std::uint8_t>((x * slant / 4 + y + hash % noise) % 200);
        }
    }
    return picture;
}

// Steps of 8 x 8 blocks, a file of under a bit a pixel, which deflate's fast
// levels rank otherwise than its slow ones (Up at 2, Paeth at 7).
IndexedPicture Blocks() {
    IndexedPicture picture = Pattern(128, 128, 200);
    for (std::uint32_t y = 0; y < 128; ++y) {
        for (std::uint32_t x = 0; x < 128; ++x) {
            picture.indexes[y * 128 + x] = static_cast<std::uint8_t>((x / 8 + y / 8 * 13 + (x + y) / 16) % 200);
        }
    }
    return picture;
}

// The filter whose whole-picture file at `level` is smallest, the earlier on a tie.
RowFilters SmallestAt(const IndexedPicture& picture, int level, std::size_t* bytes) {
    RowFilters best = kTrialFilters.front();
    std::size_t smallest = SIZE_MAX;
    for (const RowFilters filters : kTrialFilters) {
        const std::size_t size = EncodePiecewisePng(picture, level, filters, 1).Bytes().size();
        if (size < smallest) best = filters, smallest = size;
    }
    *bytes = smallest;
    return best;
}

TEST(PiecewisePng, TheFilterIsChosenAtTheTrialLevelAndTheFileWrittenAtItsOwn) {
    struct Named {
        const char* name;
        IndexedPicture picture;
    };
    Named cases[] = {{"slants", Slants(64, 11, 16)}, {"blocks", Blocks()}, {"slants, more noise", Slants(64, 10, 64)},
                    {"runs and noise", Pattern(509, 100, 200)}, {"few entries", Pattern(300, 90, 3)}};
    std::size_t bytes = 0;
    EXPECT_NE(SmallestAt(cases[0].picture, kTrialLevel, &bytes), SmallestAt(cases[0].picture, kDefaultCompressionLevel, &bytes))
        << "the slants no longer tell the trial level from the file's";
    EXPECT_NE(SmallestAt(cases[1].picture, kTrialLevel, &bytes), SmallestAt(cases[1].picture, kDefaultCompressionLevel, &bytes))
        << "the blocks no longer tell the trial level from the file's";
    for (const Named& c : cases) {
        for (const std::optional<int> given : {std::optional<int>(), std::optional<int>(1), std::optional<int>(9)}) {
            SCOPED_TRACE(std::string(c.name) + ", level " + (given ? std::to_string(*given) : "chosen"));
            const int retrial = std::min(given.value_or(kDefaultCompressionLevel), kDefaultCompressionLevel);
            const int first = std::min(retrial, kTrialLevel);
            RowFilters winner = SmallestAt(c.picture, first, &bytes);
            if (8 * bytes <= c.picture.PixelCount() && retrial > first) winner = SmallestAt(c.picture, retrial, &bytes);
            const bool repetitive = 8 * bytes <= c.picture.PixelCount();
            const int level = given.value_or(repetitive ? kSmallFileLevel : kDefaultCompressionLevel);
            EXPECT_EQ(Copy(EncodeSmallestPng(c.picture, given, 1)), Copy(EncodePiecewisePng(c.picture, level, winner, 1)));
        }
    }
}

TEST(PiecewisePng, APictureOfNoRowsIsRefused) {
    const IndexedPicture empty{0, 5, nullptr, Palette()};
    EXPECT_THROW(EncodePiecewisePng(empty, 6, RowFilters::kNone, 4), FileError);
}

TEST(ParallelForAll, AFailureIsRethrownAndLaterItemsAreSkipped) {
    for (const int workers : {1, 4}) {
        std::vector<int> ran(100, 0);
        try {
            ParallelForAll(ran.size(), workers, [&](std::size_t item, int) {
                ran[item] = 1;
                if (item == 10 || item == 11) throw FileError("item " + std::to_string(item));
            });
            ADD_FAILURE() << "no failure rethrown";
        } catch (const FileError& e) {
            // Several workers may see item 11 fail first, item 10 then skipped.
            const std::string what = e.what();
            EXPECT_TRUE(what == "item 10" || (workers > 1 && what == "item 11")) << what;
        }
        if (workers == 1) {
            for (std::size_t i = 11; i < ran.size(); ++i) EXPECT_EQ(ran[i], 0) << i;
        }
    }
}

}  // namespace
