// SPDX-License-Identifier: MIT
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap_texts.h"
#include "pixels/huge_pages.h"
#include "pixels/pixel_order.h"
#include "raw_file.h"

namespace tintsort {

namespace {

// Rows move between file and memory in blocks of at most this size: few large
// read and write calls through a small buffer, whatever the width.
constexpr std::int64_t kIoBlockBytes = 1 << 20;
// A row longer than a block moves in pieces of whole pixels; the largest
// piece with a row's padding (up to 3 bytes) still fits a block.
constexpr std::int64_t kPiecePixels = (kIoBlockBytes - 3) / 3;

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Two's-complement reinterpretation, well defined since C++20.
std::int32_t GetSigned32(const unsigned char* p) { return static_cast<std::int32_t>(Get32(p)); }

unsigned char* Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

unsigned char* Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    return p + 4;
}

void ParseHeaders(const unsigned char* h, BmpFileHeader& file, BmpInfoHeader& info) {
    file.bfType = Get16(h + 0);
    file.bfSize = Get32(h + 2);
    file.bfReserved1 = Get16(h + 6);
    file.bfReserved2 = Get16(h + 8);
    file.bfOffBits = Get32(h + 10);
    info.biSize = Get32(h + 14);
    info.biWidth = GetSigned32(h + 18);
    info.biHeight = GetSigned32(h + 22);
    info.biPlanes = Get16(h + 26);
    info.biBitCount = Get16(h + 28);
    info.biCompression = Get32(h + 30);
    info.biSizeImage = Get32(h + 34);
    info.biXPelsPerMeter = GetSigned32(h + 38);
    info.biYPelsPerMeter = GetSigned32(h + 42);
    info.biClrUsed = Get32(h + 46);
    info.biClrImportant = Get32(h + 50);
}

void FormatHeaders(unsigned char* h, std::uint32_t width, std::uint32_t height) {
    auto imageBytes = static_cast<std::uint32_t>(RowStride(width) * height);
    unsigned char* p = h;
    p = Put16(p, 0x4D42);  // "BM"
    p = Put32(p, kHeaderSize + imageBytes);
    p = Put16(p, 0);
    p = Put16(p, 0);
    p = Put32(p, kHeaderSize);
    p = Put32(p, kInfoHeaderSize);
    p = Put32(p, width);
    p = Put32(p, height);
    p = Put16(p, 1);
    p = Put16(p, 24);
    p = Put32(p, 0);
    p = Put32(p, imageBytes);
    for (int i = 0; i < 4; ++i) p = Put32(p, 0);  // resolution and colour counts
}

// Dimensions the program can hold: non-negative width, at most kMaxRows rows,
// and 3 x width x height within kMaxPixelBytes (tested by division so that
// nothing wraps).
bool DimensionsFit(std::int64_t width, std::int64_t rows) {
    if (width < 0 || rows < 0 || rows > kMaxRows) return false;
    return width == 0 || rows <= kMaxPixelBytes / (3 * width);
}

// The stored rows in file order, cut into blocks for the buffer: as many whole
// rows as fit while a row fits, otherwise one piece of a row at a time, its
// last piece with the row's padding. Width and height are not 0.
class RowBlocks {
public:
    struct Block {
        std::int64_t row;       // first file row
        std::int64_t rows;      // rows in the block
        std::int64_t first;     // first pixel of each row in the block
        std::int64_t pixels;    // pixels of each row in the block
        std::int64_t rowBytes;  // bytes of each row in the block, padding included
        std::int64_t Bytes() const { return rows * rowBytes; }
    };

    RowBlocks(std::int64_t pictureWidth, std::int64_t pictureHeight)
        : width(pictureWidth), height(pictureHeight), stride(RowStride(pictureWidth)) {}

    // Bytes of the largest block.
    std::int64_t BufferBytes() const { return std::min(kIoBlockBytes, stride * height); }
    bool Done() const { return row == height; }
    // Where the current block starts.
    std::int64_t Row() const { return row; }
    std::int64_t First() const { return first; }

    Block Current() const {
        if (stride <= kIoBlockBytes) return {row, std::min(kIoBlockBytes / stride, height - row), 0, width, stride};
        const std::int64_t pixels = std::min(kPiecePixels, width - first);
        const std::int64_t padding = first + pixels == width ? stride - 3 * width : 0;
        return {row, 1, first, pixels, 3 * pixels + padding};
    }

    void Next() {
        const Block block = Current();
        first += block.pixels;
        if (first == width) {
            first = 0;
            row += block.rows;
        }
    }

private:
    std::int64_t width, height, stride;
    std::int64_t row = 0, first = 0;
};

}  // namespace

Bitmap::~Bitmap() {
    delete[] pixels;
    pixels = nullptr;
}

bool Bitmap::Load(const char* path) {
    RawFile file;
    if (!file.Open(path)) {
        std::printf(kFileOpenError, path);
        return false;
    }
    unsigned char header[kHeaderSize] = {};
    const std::int64_t headerBytes = file.ReadFully(header, kHeaderSize);
    ParseHeaders(header, fileHeader, infoHeader);
    if (infoHeader.biBitCount != 24) {
        std::printf(kNot24Bits, path);
        return false;
    }
    const std::int64_t w = infoHeader.biWidth;
    const bool topDown = infoHeader.biHeight < 0;
    const std::int64_t h = topDown ? -std::int64_t{infoHeader.biHeight} : infoHeader.biHeight;
    if (!DimensionsFit(w, h)) {
        std::printf(kInvalidDimensions, path);
        return false;
    }

    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
    pixels = new Rgb[static_cast<std::size_t>(w * h)];
    AdviseHugePages(pixels, static_cast<std::size_t>(w * h) * sizeof(Rgb));
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    if (w == 0 || h == 0) return true;

    // Rows that begin inside the header of a pipe, which cannot seek back,
    // start with the header bytes already read.
    const unsigned char* replay = header;
    std::int64_t replayBytes = 0;
    if (!file.SeekFromStart(fileHeader.bfOffBits)) {
        replay = header + fileHeader.bfOffBits;
        replayBytes = headerBytes - fileHeader.bfOffBits;
    }
    RowBlocks blocks(w, h);
    unsigned char* buffer = new unsigned char[static_cast<std::size_t>(blocks.BufferBytes())];
    for (bool more = true; more && !blocks.Done(); blocks.Next()) {
        const RowBlocks::Block block = blocks.Current();
        const std::int64_t bytes = block.Bytes();
        const std::int64_t replayed = std::min(replayBytes, bytes);
        std::memcpy(buffer, replay, static_cast<std::size_t>(replayed));
        replay += replayed;
        replayBytes -= replayed;
        const std::int64_t got = replayed + file.ReadFully(buffer + replayed, bytes - replayed);
        // Bytes past the end of the file read as zero.
        std::memset(buffer + got, 0, static_cast<std::size_t>(bytes - got));
        for (std::int64_t i = 0; i < block.rows; ++i) {
            const std::int64_t fileRow = block.row + i;
            const std::int64_t y = topDown ? fileRow : h - 1 - fileRow;
            SwapOuterBytes(buffer + i * block.rowBytes, reinterpret_cast<unsigned char*>(pixels + y * w + block.first),
                           block.pixels);
        }
        more = got == bytes;
    }
    delete[] buffer;
    if (blocks.Done()) return true;
    // What the file did not reach is black: the rest of the row it ended in,
    // and the later rows, which lie after that row in memory for a top-down
    // file and before it otherwise.
    const std::int64_t endRow = blocks.Row();
    const std::int64_t endY = topDown ? endRow : h - 1 - endRow;
    std::memset(pixels + endY * w + blocks.First(), 0, static_cast<std::size_t>(w - blocks.First()) * sizeof(Rgb));
    Rgb* later = topDown ? pixels + (endRow + 1) * w : pixels;
    std::memset(later, 0, static_cast<std::size_t>((h - 1 - endRow) * w) * sizeof(Rgb));
    return true;
}

bool Bitmap::Save(const char* path) const {
    const std::int64_t w = width;
    const std::int64_t h = height;
    const bool hasRows = w > 0 && h > 0;
    // Allocated before the file is created: running out of memory leaves an
    // existing file as it was.
    unsigned char* buffer =
        hasRows ? new unsigned char[static_cast<std::size_t>(RowBlocks(w, h).BufferBytes())] : nullptr;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        delete[] buffer;
        std::printf(kCannotCreateBitmap, path);
        return false;
    }
    // The rows go out in whole blocks; unbuffered, the stream allocates no
    // buffer of its own once the file is emptied.
    std::setvbuf(out, nullptr, _IONBF, 0);
    unsigned char header[kHeaderSize];
    FormatHeaders(header, width, height);
    bool ok = std::fwrite(header, 1, kHeaderSize, out) == kHeaderSize;
    if (hasRows) {
        for (RowBlocks blocks(w, h); ok && !blocks.Done(); blocks.Next()) {
            const RowBlocks::Block block = blocks.Current();
            for (std::int64_t i = 0; i < block.rows; ++i) {
                const Rgb* from = pixels + (h - 1 - (block.row + i)) * w + block.first;
                unsigned char* to = buffer + i * block.rowBytes;
                SwapOuterBytes(reinterpret_cast<const unsigned char*>(from), to, block.pixels);
                std::memset(to + 3 * block.pixels, 0, static_cast<std::size_t>(block.rowBytes - 3 * block.pixels));
            }
            const auto bytes = static_cast<std::size_t>(block.Bytes());
            ok = std::fwrite(buffer, 1, bytes, out) == bytes;
        }
    }
    delete[] buffer;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf(kCannotWriteBitmap, path);
    return ok;
}

}  // namespace tintsort
