// SPDX-License-Identifier: MIT
// The program's own reading of plain 8-bit truecolour PNG files: every filter
// on every row position and width gives the pixels the file was made from
// and libspng's, and every file laid out otherwise (cut, a checksum wrong,
// bytes left over, chunks after the pixel data) is left to libspng, so that
// the same file gives the same pixels or the same message as before.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode.h"
#include "png_plain_rows.h"

namespace {

using namespace tintsort::program;
using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(Bytes& out, const std::string& name, const Bytes& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes named(name.begin(), name.end());
    named.insert(named.end(), data.begin(), data.end());
    out.insert(out.end(), named.begin(), named.end());
    Put32(out, static_cast<std::uint32_t>(crc32(0, named.data(), static_cast<uInt>(named.size()))));
}

int PlainPaeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Samples with runs, steps and noise, so that every branch of Paeth is taken.
Bytes Samples(std::uint32_t width, std::uint32_t height, int channels) {
    Bytes samples(std::size_t{width} * height * static_cast<std::size_t>(channels));
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1103515245u + 12345u;
        const std::size_t x = i / static_cast<std::size_t>(channels) % width;
        samples[i] = static_cast<std::uint8_t>(x % 16 < 6 ? (x / 16) * 40 + i % 3 : state >> 24);
    }
    return samples;
}

// PNG's five filters, `filterOf(y)` for row y, written as the PNG standard
// defines them.
Bytes Filtered(const Bytes& samples, std::uint32_t width, std::uint32_t height, int channels, int (*filterOf)(std::uint32_t)) {
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    const auto n = static_cast<std::size_t>(channels);
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const int filter = filterOf(y);
        out.push_back(static_cast<std::uint8_t>(filter));
        const std::uint8_t* row = samples.data() + y * rowBytes;
        const std::uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= n ? row[i - n] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= n ? up[i - n] : 0;
            const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? PlainPaeth(a, b, c) : 0;
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

Bytes Deflated(const Bytes& stream) {
    uLongf size = compressBound(static_cast<uLong>(stream.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, stream.data(), static_cast<uLong>(stream.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// A file of `deflated` in IDATs of `idatBytes`, `between` before the first.
Bytes Png(std::uint32_t width, std::uint32_t height, int channels, const Bytes& deflated, std::size_t idatBytes,
          const std::string& between = "") {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    PutChunk(out, "IHDR", ihdr);
    if (!between.empty()) PutChunk(out, between, Bytes{'x'});
    for (std::size_t at = 0; at < deflated.size(); at += idatBytes) {
        PutChunk(out, "IDAT", Bytes(deflated.begin() + static_cast<std::ptrdiff_t>(at),
                                    deflated.begin() + static_cast<std::ptrdiff_t>(std::min(deflated.size(), at + idatBytes))));
    }
    PutChunk(out, "IEND", {});
    return out;
}

// libspng's pixels, or its error code.
int SpngDecode(const Bytes& file, Bytes& pixels) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_buffer(ctx, file.data(), file.size());
    std::size_t size = 0;
    int error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
    if (error == SPNG_OK) {
        pixels.assign(size, 0);
        error = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_PNG, 0);
    }
    if (error == SPNG_OK) error = spng_decode_chunks(ctx);
    spng_ctx_free(ctx);
    return error;
}

int OneFilter0(std::uint32_t) { return 0; }
int OneFilter1(std::uint32_t) { return 1; }
int OneFilter2(std::uint32_t) { return 2; }
int OneFilter3(std::uint32_t) { return 3; }
int OneFilter4(std::uint32_t) { return 4; }
int EachInTurn(std::uint32_t y) { return static_cast<int>(y % 5); }
int EachInTurnBackwards(std::uint32_t y) { return 4 - static_cast<int>(y % 5); }

struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    int channels;
};

TEST(PlainPngRows, EveryFilterRowAndWidthGivesThePixelsTheFileWasMadeFrom) {
    // The last two have rows wide enough for strips of a few rows, so that
    // two threads pass many strips round their ring.
    const std::vector<Shape> shapes{{1, 1, 3},   {1, 7, 3},    {2, 5, 3},   {3, 9, 3},     {17, 11, 3},
                                    {64, 40, 3}, {1, 6, 4},    {5, 5, 4},   {33, 12, 4},   {300, 3, 3},
                                    {7, 200, 3}, {30011, 19, 3}, {20000, 23, 4}};
    int (*const filters[])(std::uint32_t) = {OneFilter0, OneFilter1, OneFilter2, OneFilter3,
                                             OneFilter4, EachInTurn, EachInTurnBackwards};
    for (const Shape& shape : shapes) {
        const Bytes samples = Samples(shape.width, shape.height, shape.channels);
        // Wide rows take the filters in turn only: they cost the most.
        for (std::size_t f = shape.width > 1000 ? 5 : 0; f < std::size(filters); ++f) {
            for (const std::size_t idatBytes : {std::size_t{1}, std::size_t{13}, std::size_t{1} << 20}) {
                if (idatBytes == 1 && shape.width > 1000) continue;
                SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" +
                             std::to_string(shape.channels) + " filters " + std::to_string(f) + " IDAT " +
                             std::to_string(idatBytes));
                const Bytes file = Png(shape.width, shape.height, shape.channels,
                                       Deflated(Filtered(samples, shape.width, shape.height, shape.channels, filters[f])),
                                       idatBytes);
                for (const int threads : {1, 2}) {
                    Bytes decoded(samples.size() + 1, 0xAB);  // a byte past the rows, to show none is written there
                    ASSERT_TRUE(DecodePlainRows(file, shape.width, shape.height, shape.channels, threads, decoded.data()));
                    EXPECT_EQ(decoded.back(), 0xAB);
                    decoded.pop_back();
                    EXPECT_EQ(decoded, samples) << threads << " threads";
                }
                Bytes spng;
                ASSERT_EQ(SpngDecode(file, spng), SPNG_OK);
                EXPECT_EQ(spng, samples);
                if (shape.channels == 3) {
                    const Picture picture = DecodePicture(file, {});
                    EXPECT_EQ(Bytes(picture.data(), picture.data() + samples.size()), samples);
                }
            }
        }
    }
}

TEST(PlainPngRows, ChunksBeforeThePixelDataAreLeftAsLibspngFoundThem) {
    const Bytes samples = Samples(10, 4, 3);
    const Bytes file = Png(10, 4, 3, Deflated(Filtered(samples, 10, 4, 3, EachInTurn)), 7, "prVt");
    Bytes decoded(samples.size());
    ASSERT_TRUE(DecodePlainRows(file, 10, 4, 3, 1, decoded.data()));
    EXPECT_EQ(decoded, samples);
}

// Each file is one change to a plain one: in the pixel data, which the
// program's reading declines, or in the chunks after it; either way
// DecodePicture gives libspng's pixels or fails as libspng does.
void ExpectLeftToLibspng(std::uint32_t width) {
    const std::uint32_t height = 6 * (width / 9000 + 1);
    const std::size_t idat = width > 1000 ? 4096 : 16;
    const Bytes samples = Samples(width, height, 3);
    const Bytes filtered = Filtered(samples, width, height, 3, EachInTurn);
    const Bytes deflated = Deflated(filtered);
    const Bytes plain = Png(width, height, 3, deflated, idat);
    const std::size_t iendAt = plain.size() - 12;
    struct Case {
        std::string name;
        Bytes file;
        bool inPixelData;  // else the chunks after it, which libspng is asked about
    };
    std::vector<Case> cases;
    auto changed = [&](const std::string& name, Bytes file, bool inPixelData = true) {
        cases.push_back({name, std::move(file), inPixelData});
    };
    {
        Bytes f = plain;
        f[8 + 25 + 8 + 3] ^= 1;  // a byte of the first IDAT's data: its checksum no longer matches
        changed("an IDAT's checksum wrong", f);
    }
    {
        Bytes f = plain;
        f[f.size() - 1] ^= 1;
        changed("IEND's checksum wrong", f, false);
    }
    changed("cut inside the IDATs", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt - 20)));
    changed("no IEND", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt)));
    changed("IEND cut", Bytes(plain.begin(), plain.end() - 2));
    {
        Bytes f = plain;
        f.push_back(0);
        changed("a byte after IEND", f, false);
    }
    {
        Bytes f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt));
        PutChunk(f, "tEXt", Bytes{'a', 0, 'b'});
        PutChunk(f, "IEND", {});
        changed("text after the IDATs, as ImageMagick writes its dates", f, false);
    }
    {
        Bytes f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt));
        PutChunk(f, "tEXt", Bytes{0, 'b'});  // no keyword
        PutChunk(f, "IEND", {});
        changed("text with no keyword after the IDATs", f, false);
    }
    {
        Bytes f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt));
        PutChunk(f, "PLTE", Bytes{1, 2, 3});
        PutChunk(f, "IEND", {});
        changed("a palette after the IDATs", f, false);
    }
    {
        Bytes f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt));
        PutChunk(f, "prVt", Bytes{1});
        f[f.size() - 1] ^= 1;
        PutChunk(f, "IEND", {});
        changed("an ancillary chunk with a wrong checksum after the IDATs", f, false);
    }
    {
        Bytes f(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(iendAt));
        PutChunk(f, "IDAT", {});
        PutChunk(f, "IEND", {});
        changed("an empty IDAT after the stream's end", f);
    }
    {
        Bytes more = filtered;
        more.insert(more.end(), {0, 1, 2, 3});
        changed("inflating to more than the rows", Png(width, height, 3, Deflated(more), idat));
    }
    {
        Bytes fewer(filtered.begin(), filtered.end() - 5);
        changed("inflating to fewer than the rows", Png(width, height, 3, Deflated(fewer), idat));
    }
    {
        Bytes bad = filtered;
        bad[(3 * std::size_t{width} + 1) * (height - 2)] = 5;
        changed("a filter past Paeth", Png(width, height, 3, Deflated(bad), idat));
    }
    {
        Bytes d = deflated;
        d[d.size() - 1] ^= 1;
        changed("the stream's own checksum wrong", Png(width, height, 3, d, idat));
    }
    {
        Bytes d = deflated;
        d.push_back(0);
        changed("a byte after the stream's end", Png(width, height, 3, d, idat));
    }
    changed("a chunk before the IDATs, the last IDAT's checksum wrong", [&] {
        Bytes f = Png(width, height, 3, deflated, idat, "prVt");
        f[f.size() - 12 - 5] ^= 1;  // the last IDAT's checksum
        return f;
    }());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", width " + std::to_string(width));
        Bytes decoded(samples.size());
        if (c.inPixelData) {
            EXPECT_FALSE(DecodePlainRows(c.file, width, height, 3, 1, decoded.data()));
            EXPECT_FALSE(DecodePlainRows(c.file, width, height, 3, 2, decoded.data()));
        }
        Bytes spng;
        const int error = SpngDecode(c.file, spng);
        try {
            const Picture picture = DecodePicture(c.file, {});
            EXPECT_EQ(error, SPNG_OK) << spng_strerror(error);
            EXPECT_EQ(Bytes(picture.data(), picture.data() + 3 * picture.PixelCount()), spng);
        } catch (const FileError& e) {
            EXPECT_NE(error, SPNG_OK);
            EXPECT_NE(std::string(e.what()).find(spng_strerror(error)), std::string::npos) << e.what();
        }
    }
}

// A narrow picture of one strip and a wide one of many (whose second thread
// meets the bad filter, or waits for strips that never come).
TEST(PlainPngRows, AFileLaidOutOtherwiseIsLeftToLibspng) {
    ExpectLeftToLibspng(9);
    ExpectLeftToLibspng(40009);
}

}  // namespace
