// SPDX-License-Identifier: MIT
#include "bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "pixels/pixel_order.h"
#include "row_blocks.h"

namespace tintsort::bmp {

namespace {

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Two's-complement reinterpretation, well defined since C++20.
std::int32_t GetSigned32(const unsigned char* p) { return static_cast<std::int32_t>(Get32(p)); }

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

// Dimensions the program can hold: non-negative width, at most kMaxRows rows,
// and 3 x width x height within kMaxPixelBytes (tested by division so that
// nothing wraps).
bool DimensionsFit(std::int64_t width, std::int64_t rows) {
    if (width < 0 || rows < 0 || rows > kMaxRows) return false;
    return width == 0 || rows <= kMaxPixelBytes / (3 * width);
}

}  // namespace

BmpStatus BmpReader::ReadHeaders() {
    headerBytes = source.ReadFully(header, kHeaderSize);
    ParseHeaders(header, fileHeader, infoHeader);
    if (infoHeader.biBitCount != 24) return BmpStatus::kBitCountNot24;
    const std::int64_t w = infoHeader.biWidth;
    const std::int64_t h = infoHeader.biHeight < 0 ? -std::int64_t{infoHeader.biHeight} : infoHeader.biHeight;
    if (!DimensionsFit(w, h)) return BmpStatus::kDimensionsOutOfRange;
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return BmpStatus::kOk;
}

bool BmpReader::ReadPixels(unsigned char* rgb) {
    const std::int64_t w = width;
    const std::int64_t h = height;
    if (w == 0 || h == 0) return true;
    const bool topDown = infoHeader.biHeight < 0;

    // Rows that begin inside the header of a pipe, which cannot seek back,
    // start with the header bytes already read.
    const unsigned char* replay = header;
    std::int64_t replayBytes = 0;
    if (!source.SeekFromStart(fileHeader.bfOffBits)) {
        replay = header + fileHeader.bfOffBits;
        replayBytes = headerBytes - fileHeader.bfOffBits;
    }
    RowBlocks blocks(w, h);
    unsigned char* buffer = new unsigned char[static_cast<std::size_t>(blocks.BufferBytes())];
    bool more = true;  // the file held every byte so far
    for (; more && !blocks.Done(); blocks.Next()) {
        const RowBlocks::Block block = blocks.Current();
        const std::int64_t bytes = block.Bytes();
        const std::int64_t replayed = std::min(replayBytes, bytes);
        std::memcpy(buffer, replay, static_cast<std::size_t>(replayed));
        replay += replayed;
        replayBytes -= replayed;
        const std::int64_t got = replayed + source.ReadFully(buffer + replayed, bytes - replayed);
        // Bytes past the end of the file read as zero.
        std::memset(buffer + got, 0, static_cast<std::size_t>(bytes - got));
        for (std::int64_t i = 0; i < block.rows; ++i) {
            const std::int64_t fileRow = block.row + i;
            const std::int64_t y = topDown ? fileRow : h - 1 - fileRow;
            SwapOuterBytes(buffer + i * block.rowBytes, rgb + 3 * (y * w + block.first), block.pixels);
        }
        more = got == bytes;
    }
    delete[] buffer;
    if (blocks.Done()) return more;
    // What the file did not reach is black: the rest of the row it ended in,
    // and the later rows, which lie after that row in memory for a top-down
    // file and before it otherwise.
    const std::int64_t endRow = blocks.Row();
    const std::int64_t endY = topDown ? endRow : h - 1 - endRow;
    std::memset(rgb + 3 * (endY * w + blocks.First()), 0, static_cast<std::size_t>(3 * (w - blocks.First())));
    unsigned char* later = topDown ? rgb + 3 * (endRow + 1) * w : rgb;
    std::memset(later, 0, static_cast<std::size_t>(3 * (h - 1 - endRow) * w));
    return false;
}

}  // namespace tintsort::bmp
