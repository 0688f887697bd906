// SPDX-License-Identifier: MIT
#include "bmp/bitmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pixels/pixel_order.h"
#include "test_support.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// A width whose rows (2100004 bytes, one of them padding) are longer than two
// of the 1 MiB blocks rows move in.
constexpr std::int32_t kWideRow = 700001;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct LoadOutcome {
    bool ok;
    std::string message;
};

LoadOutcome LoadFile(Bitmap& bitmap, const std::string& path) {
    CaptureStdout();
    const bool ok = bitmap.Load(path.c_str());
    std::fflush(stdout);
    return {ok, GetCapturedStdout()};
}

std::vector<Rgb> PixelsOf(const Bitmap& b) {
    return std::vector<Rgb>(b.pixels, b.pixels + static_cast<std::size_t>(b.width) * b.height);
}

// Files a well-behaved reader must accept, each with the quirk named.
struct AcceptCase {
    const char* name;
    BmpLayout layout;
};

std::vector<AcceptCase> AcceptCases() {
    std::vector<AcceptCase> cases;
    cases.push_back({"plain_bottom_up", RandomPicture(5, 3)});
    cases.push_back({"width_1", RandomPicture(1, 4)});
    cases.push_back({"width_4_no_padding", RandomPicture(4, 2)});
    cases.push_back({"top_down", RandomPicture(6, -3)});
    cases.push_back({"rows_in_several_io_blocks", RandomPicture(1001, -400)});
    // Rows of more than 1 MiB move in pieces: two whole ones and a last with
    // the row's padding byte.
    cases.push_back({"rows_longer_than_an_io_block", RandomPicture(kWideRow, 2)});
    BmpLayout gap = RandomPicture(3, 3);
    gap.gapBeforeRows = 1024;  // a colour table before the rows
    cases.push_back({"rows_after_bfOffBits", gap});
    BmpLayout v5 = RandomPicture(7, 2);
    v5.infoSize = 124;
    cases.push_back({"info_header_124_bytes", v5});
    BmpLayout compressed = RandomPicture(2, 2);
    compressed.compression = 4;
    cases.push_back({"compression_ignored", compressed});
    BmpLayout signature = RandomPicture(3, 1);
    signature.type = 0x5858;  // "XX"
    cases.push_back({"signature_unchecked", signature});
    return cases;
}

TEST(BitmapLoad, AcceptsEveryTwentyFourBitLayout) {
    for (const AcceptCase& c : AcceptCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile(dir / "in.bmp", EncodeBmp(c.layout));
        Bitmap bitmap;
        const LoadOutcome out = LoadFile(bitmap, dir / "in.bmp");
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.message, "");
        EXPECT_EQ(bitmap.width, static_cast<std::uint32_t>(c.layout.width));
        EXPECT_EQ(bitmap.height, static_cast<std::uint32_t>(c.layout.height < 0 ? -c.layout.height : c.layout.height));
        EXPECT_TRUE(PixelsOf(bitmap) == c.layout.pixels);
        EXPECT_EQ(bitmap.infoHeader.biSize, c.layout.infoSize);
        EXPECT_EQ(bitmap.fileHeader.bfType, c.layout.type);
    }
}

TEST(BitmapLoad, RejectsOtherBitCountsWithoutAllocating) {
    for (std::uint16_t bits : std::initializer_list<std::uint16_t>{0, 1, 4, 8, 16, 32, 48, 64}) {
        SCOPED_TRACE(bits);
        ScratchDir dir;
        BmpLayout layout = RandomPicture(2, 2);
        layout.bitCount = bits;
        WriteFile(dir / "in.bmp", EncodeBmp(layout));
        Bitmap bitmap;
        const LoadOutcome out = LoadFile(bitmap, dir / "in.bmp");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "Bitmap " + (dir / "in.bmp") + " must be 24 bpp!");
        EXPECT_EQ(bitmap.pixels, nullptr);
        EXPECT_EQ(bitmap.infoHeader.biBitCount, bits);
    }
}

TEST(BitmapLoad, RejectsDimensionsItCannotHold) {
    struct Case {
        const char* name;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"negative_width", -4, 4},
        {"most_negative_height", 4, INT32_MIN},
        {"over_2GiB_of_pixels", 30000, 30000},
        {"one_row_past_the_limit", 1, 715827883},  // 3 x 715827883 = 2^31 + 1
        {"product_wraps_32_bits", 65536, 65536},
        {"both_huge", INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.writeRows = false;
        WriteFile(dir / "in.bmp", EncodeBmp(layout));
        Bitmap bitmap;
        const LoadOutcome out = LoadFile(bitmap, dir / "in.bmp");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "Bitmap " + (dir / "in.bmp") + " has invalid dimensions!");
        EXPECT_EQ(bitmap.pixels, nullptr);
    }
}

TEST(BitmapLoad, MissingFileAndDirectoryAreOpenErrors) {
    ScratchDir dir;
    for (const std::string& path : {dir / "absent.bmp", dir.path()}) {
        SCOPED_TRACE(path);
        Bitmap bitmap;
        const LoadOutcome out = LoadFile(bitmap, path);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, "File " + path + " open error!");
    }
}

TEST(BitmapLoad, RejectedLoadKeepsThePreviousPicture) {
    ScratchDir dir;
    const BmpLayout good = RandomPicture(3, 2);
    WriteFile(dir / "good.bmp", EncodeBmp(good));
    BmpLayout bad = RandomPicture(3, 2);
    bad.bitCount = 8;
    WriteFile(dir / "bad.bmp", EncodeBmp(bad));
    Bitmap bitmap;
    ASSERT_TRUE(LoadFile(bitmap, dir / "good.bmp").ok);
    const Rgb* before = bitmap.pixels;
    EXPECT_FALSE(LoadFile(bitmap, dir / "bad.bmp").ok);
    EXPECT_EQ(bitmap.pixels, before);
    EXPECT_EQ(bitmap.width, 3u);
    EXPECT_TRUE(PixelsOf(bitmap) == good.pixels);
}

TEST(BitmapLoad, BytesMissingFromAShortFileAreZero) {
    struct Case {
        const char* name;
        std::size_t keep;
        int intactPixels;  // pixels of the stored row order that survive
    };
    const Case cases[] = {
        {"headers_only", 54, 0},
        {"inside_first_row", 54 + 7, 2},  // two whole pixels and one byte of the third
        {"after_two_rows", 54 + 32, 10},
        {"inside_last_row_padding", 54 + 4 * 16 - 1, 20},
    };
    // Stride 16; a bottom-up file stores the bottom row first, a top-down
    // one the top row, so the missing rows lie at opposite ends of memory.
    for (const bool topDown : {false, true}) {
        const BmpLayout layout = RandomPicture(5, topDown ? -4 : 4);
        const Bytes full = EncodeBmp(layout);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
            ScratchDir dir;
            WriteFile(dir / "in.bmp", Bytes(full.begin(), full.begin() + static_cast<long>(c.keep)));
            Bitmap bitmap;
            ASSERT_TRUE(LoadFile(bitmap, dir / "in.bmp").ok);
            for (int stored = 0; stored < 20; ++stored) {
                const int y = topDown ? stored / 5 : 3 - stored / 5;
                const int i = y * 5 + stored % 5;
                const Rgb expected = stored < c.intactPixels ? layout.pixels[static_cast<std::size_t>(i)] : Rgb{0, 0, 0};
                const Rgb got = bitmap.pixels[i];
                if (stored == c.intactPixels && c.keep == 54 + 7) {
                    // The single byte supplied of this pixel is its blue.
                    EXPECT_TRUE(got == (Rgb{0, 0, layout.pixels[static_cast<std::size_t>(i)].blue}));
                } else {
                    EXPECT_TRUE(got == expected) << "pixel " << i;
                }
            }
        }
    }
}

TEST(BitmapLoad, ShortFileEndingInALaterIoBlock) {
    // The file ends inside a later block read: every pixel it holds in full
    // keeps its value and every later one is black, in the row the file ends
    // in and in the rows after it.
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::size_t rowBytesKept;
    };
    constexpr std::size_t kWideStride = 3 * kWideRow + 1;
    const Case cases[] = {
        {"after_500_rows_of_1000_pixels", 1000, 800, 500 * 3000},
        {"inside_the_second_piece_of_a_row", kWideRow, 3, kWideStride + 3 * 400000},
        {"inside_the_last_piece_of_a_row", kWideRow, 3, 2 * kWideStride - 100},
    };
    for (const Case& c : cases) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
            const BmpLayout layout = RandomPicture(c.width, topDown ? -c.height : c.height);
            const Bytes full = EncodeBmp(layout);
            ScratchDir dir;
            WriteFile(dir / "in.bmp", Bytes(full.begin(), full.begin() + 54 + static_cast<long>(c.rowBytesKept)));
            Bitmap bitmap;
            ASSERT_TRUE(LoadFile(bitmap, dir / "in.bmp").ok);
            const std::size_t stride = (3 * static_cast<std::size_t>(c.width) + 3) & ~std::size_t{3};
            int wrong = 0;
            for (std::size_t stored = 0; stored < static_cast<std::size_t>(c.height); ++stored) {
                const std::size_t y = topDown ? stored : static_cast<std::size_t>(c.height) - 1 - stored;
                for (std::size_t x = 0; x < static_cast<std::size_t>(c.width); ++x) {
                    const std::size_t i = y * static_cast<std::size_t>(c.width) + x;
                    const bool kept = stored * stride + 3 * x + 3 <= c.rowBytesKept;
                    wrong += !(bitmap.pixels[i] == (kept ? layout.pixels[i] : Rgb{0, 0, 0}));
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(BitmapLoad, RowsInPiecesThroughAPipeReadAsTheFile) {
    // A pipe cannot seek: rows after a gap are reached by reading through it,
    // and rows that begin inside the header start with the header bytes
    // already read, here the first 24 bytes of a row that moves in pieces.
    BmpLayout gap = RandomPicture(kWideRow, 2, 4);
    gap.gapBeforeRows = 5000;
    Bytes insideHeader = EncodeBmp(RandomPicture(kWideRow, 2, 5));
    for (std::size_t i = 0; i < 4; ++i) insideHeader[10 + i] = i == 0 ? 30 : 0;
    const std::pair<const char*, Bytes> cases[] = {{"after_a_gap", EncodeBmp(gap)},
                                                   {"inside_the_header", insideHeader}};
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        WriteFile(dir / "in.bmp", content);
        Bitmap fromFile;
        ASSERT_TRUE(LoadFile(fromFile, dir / "in.bmp").ok);

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([in = fds[1], &bytes = content] {
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t put = write(in, bytes.data() + done, bytes.size() - done);
                if (put <= 0) break;
                done += static_cast<std::size_t>(put);
            }
            close(in);
        });
        Bitmap fromPipe;
        const LoadOutcome out = LoadFile(fromPipe, "/dev/fd/" + std::to_string(fds[0]));
        writer.join();
        close(fds[0]);
        ASSERT_TRUE(out.ok);
        EXPECT_TRUE(PixelsOf(fromPipe) == PixelsOf(fromFile));
    }
}

TEST(PixelOrder, EveryVersionMatchesThePlainOneAtEveryLength) {
    // Lengths around the vector step of five pixels; the bytes after the
    // destination must stay untouched.
    std::vector<unsigned char> from(3 * 64);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<unsigned char>(i * 7 + 3);
    for (const auto& version : UsableVersions(kSwapOuterBytesKernels)) {
        SCOPED_TRACE(version.name);
        for (std::int64_t pixels = 0; pixels <= 40; ++pixels) {
            SCOPED_TRACE(pixels);
            std::vector<unsigned char> plain(from.size() + 1, 0xAA);
            std::vector<unsigned char> tried(from.size() + 1, 0xAA);
            PlainVersion(kSwapOuterBytesKernels).function(from.data(), plain.data(), pixels);
            version.function(from.data(), tried.data(), pixels);
            EXPECT_TRUE(tried == plain);
            for (std::int64_t x = 0; x < pixels; ++x) {
                EXPECT_EQ(plain[static_cast<std::size_t>(3 * x)], from[static_cast<std::size_t>(3 * x + 2)]);
            }
            EXPECT_EQ(plain[static_cast<std::size_t>(3 * pixels)], 0xAA);
        }
    }
}

TEST(BitmapLoad, RowsOffsetPastTheEndReadAsZero) {
    // Every 32-bit offset must be seekable: a seek that failed for offsets past
    // 2 GiB (a 32-bit off_t) would leave the file just after the headers and
    // load the real rows instead of zeros.
    Bytes file = EncodeBmp(RandomPicture(4, 3));
    for (std::uint32_t offset : {0x1000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(offset);
        for (int i = 0; i < 4; ++i) file[10 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(offset >> (8 * i));
        ScratchDir dir;
        WriteFile(dir / "in.bmp", file);
        Bitmap bitmap;
        ASSERT_TRUE(LoadFile(bitmap, dir / "in.bmp").ok);
        EXPECT_EQ(bitmap.fileHeader.bfOffBits, offset);
        EXPECT_TRUE(PixelsOf(bitmap) == std::vector<Rgb>(12, Rgb{0, 0, 0}));
    }
}

TEST(BitmapLoad, ZeroWidthWithHugeHeightLoadsWithoutReadingRows) {
    ScratchDir dir;
    BmpLayout layout;
    layout.height = INT32_MAX;
    layout.writeRows = false;
    WriteFile(dir / "in.bmp", EncodeBmp(layout));
    Bitmap bitmap;
    ASSERT_TRUE(LoadFile(bitmap, dir / "in.bmp").ok);
    EXPECT_EQ(bitmap.width, 0u);
    EXPECT_EQ(bitmap.height, 0x7FFFFFFFu);
    CaptureStdout();
    EXPECT_TRUE(bitmap.Save((dir / "out.bmp").c_str()));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(dir / "out.bmp").size(), 54u);
}

TEST(BitmapRows, StrideIsThreeBytesAPixelPaddedToFour) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {37, 112},
                                                           {INT32_MAX, 6442450944}};
    for (const auto& [width, stride] : cases) EXPECT_EQ(RowStride(width), stride) << width;
}

TEST(BitmapSave, WritesTheFixedHeaderAndPaddedBottomUpRows) {
    // The two widest go out in pieces, the last of 2 and of 953 pixels.
    for (std::int32_t width : {0, 1, 2, 3, 4, 5, 349526, kWideRow}) {
        SCOPED_TRACE(width);
        ScratchDir dir;
        BmpLayout layout = RandomPicture(width, 3);
        layout.gapBeforeRows = 20;
        layout.infoSize = 108;
        WriteFile(dir / "in.bmp", EncodeBmp(layout));
        Bitmap source;
        ASSERT_TRUE(LoadFile(source, dir / "in.bmp").ok);
        ASSERT_TRUE(source.Save((dir / "out.bmp").c_str()));

        const Bytes out = ReadFile(dir / "out.bmp");
        const auto stride = static_cast<std::uint32_t>(RowStride(width));
        ASSERT_EQ(out.size(), 54 + stride * 3);
        const std::pair<std::size_t, std::uint32_t> fields32[] = {
            {2, 54 + stride * 3}, {10, 54}, {14, 40}, {18, static_cast<std::uint32_t>(width)}, {22, 3},
            {30, 0}, {34, stride * 3}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
        for (const auto& [at, value] : fields32) EXPECT_EQ(Le32(out, at), value) << "offset " << at;
        EXPECT_EQ(Le16(out, 0), 0x4D42);
        EXPECT_EQ(Le16(out, 6), 0);
        EXPECT_EQ(Le16(out, 8), 0);
        EXPECT_EQ(Le16(out, 26), 1);
        EXPECT_EQ(Le16(out, 28), 24);

        // Same rows as a plain writer would store them, padding zero.
        BmpLayout expected = RandomPicture(width, 3);
        expected.padByte = 0;
        const Bytes reference = EncodeBmp(expected);
        EXPECT_TRUE(std::equal(out.begin() + 54, out.end(), reference.begin() + 54));

        Bitmap again;
        ASSERT_TRUE(LoadFile(again, dir / "out.bmp").ok);
        EXPECT_TRUE(PixelsOf(again) == layout.pixels);
    }
}

TEST(BitmapSave, TopDownInputIsWrittenBottomUp) {
    ScratchDir dir;
    const BmpLayout topDown = RandomPicture(3, -4);
    WriteFile(dir / "in.bmp", EncodeBmp(topDown));
    Bitmap source;
    ASSERT_TRUE(LoadFile(source, dir / "in.bmp").ok);
    ASSERT_TRUE(source.Save((dir / "out.bmp").c_str()));
    BmpLayout bottomUp = RandomPicture(3, 4);
    bottomUp.padByte = 0;  // the writer's padding
    const Bytes expected = EncodeBmp(bottomUp);
    const Bytes out = ReadFile(dir / "out.bmp");
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(Le32(out, 22), 4u);
    EXPECT_TRUE(std::equal(out.begin() + 54, out.end(), expected.begin() + 54));
}

TEST(BitmapSave, ReportsFilesItCannotCreateOrWrite) {
    ScratchDir dir;
    Bitmap bitmap;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.pixels = new Rgb[4]();
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir.path(), "Cannot create bitmap file " + dir.path() + "!"},
        {dir / "no/such/dir.bmp", "Cannot create bitmap file " + (dir / "no/such/dir.bmp") + "!"},
        {"/dev/full", "Cannot write bitmap file /dev/full!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CaptureStdout();
        const bool ok = bitmap.Save(c.path.c_str());
        std::fflush(stdout);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetCapturedStdout(), c.message);
    }
}

}  // namespace
