// SPDX-License-Identifier: MIT
#include "bmp_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "pixels/pixel_order.h"

namespace tintsort {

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

// Dimensions the program can hold: non-negative width, a height whose magnitude
// is representable, and 3 x width x height within kMaxPixelBytes (tested by
// division so that nothing wraps).
bool DimensionsFit(std::int64_t width, std::int64_t rows) {
    if (width < 0 || rows < 0 || rows > 0x7fffffff) return false;
    return width == 0 || rows <= kMaxPixelBytes / (3 * width);
}

}  // namespace

BmpStatus BmpReader::ReadHeaders() {
    headerBytes = source.ReadFully(header, kHeaderSize);
    ParseHeaders(header, fileHeader, infoHeader);
    if (infoHeader.biBitCount != 24) return BmpStatus::kNot24Bits;
    const std::int64_t w = infoHeader.biWidth;
    const std::int64_t h = infoHeader.biHeight < 0 ? -std::int64_t{infoHeader.biHeight} : infoHeader.biHeight;
    if (!DimensionsFit(w, h)) return BmpStatus::kInvalidDimensions;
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
    const std::int64_t stride = RowStride(w);
    const std::int64_t blockRows = std::max<std::int64_t>(1, kIoBlockBytes / stride);
    const auto block = std::make_unique<unsigned char[]>(static_cast<std::size_t>(blockRows * stride));
    // File rows 0 to rowsRead - 1 are in place.
    std::int64_t rowsRead = 0;
    bool complete = true;
    while (rowsRead < h) {
        const std::int64_t rows = std::min(blockRows, h - rowsRead);
        const std::int64_t replayed = std::min(replayBytes, rows * stride);
        std::memcpy(block.get(), replay, static_cast<std::size_t>(replayed));
        replay += replayed;
        replayBytes -= replayed;
        const std::int64_t got = replayed + source.ReadFully(block.get() + replayed, rows * stride - replayed);
        // Bytes past the end of the file read as zero.
        std::memset(block.get() + got, 0, static_cast<std::size_t>(rows * stride - got));
        for (std::int64_t i = 0; i < rows; ++i) {
            const std::int64_t fileRow = rowsRead + i;
            const std::int64_t y = topDown ? fileRow : h - 1 - fileRow;
            SwapOuterBytes(block.get() + i * stride, rgb + 3 * y * w, w);
        }
        rowsRead += rows;
        if (got < rows * stride) {  // end of file
            complete = false;
            break;
        }
    }
    // The rows the file did not reach are black. They fill one stretch of
    // memory: at its end for a top-down file, at its start otherwise.
    unsigned char* unread = topDown ? rgb + 3 * rowsRead * w : rgb;
    std::memset(unread, 0, static_cast<std::size_t>(3 * (h - rowsRead) * w));
    return complete;
}

}  // namespace tintsort
