// SPDX-License-Identifier: MIT
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pixels/huge_pages.h"
#include "pixels/pixel_order.h"
#include "raw_file.h"

namespace tintsort {

namespace {

// Rows move between file and memory in blocks of about this size: few large
// read and write calls with a small buffer.
constexpr std::int64_t kIoBlockBytes = 1 << 20;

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

// Dimensions the program can hold: non-negative width, a height whose magnitude
// is representable, and 3 x width x height within kMaxPixelBytes (tested by
// division so that nothing wraps).
bool DimensionsFit(std::int64_t width, std::int64_t rows) {
    if (width < 0 || rows < 0 || rows > 0x7fffffff) return false;
    return width == 0 || rows <= kMaxPixelBytes / (3 * width);
}

}  // namespace

Bitmap::~Bitmap() {
    delete[] pixels;
    pixels = nullptr;
}

bool Bitmap::Load(const char* path) {
    RawFile file;
    if (!file.Open(path)) {
        std::printf("File %s open error!", path);
        return false;
    }
    unsigned char header[kHeaderSize] = {};
    const std::int64_t headerBytes = file.ReadFully(header, kHeaderSize);
    ParseHeaders(header, fileHeader, infoHeader);
    if (infoHeader.biBitCount != 24) {
        std::printf("Bitmap %s must be 24 bpp!", path);
        return false;
    }
    const std::int64_t w = infoHeader.biWidth;
    const bool topDown = infoHeader.biHeight < 0;
    const std::int64_t h = topDown ? -std::int64_t{infoHeader.biHeight} : infoHeader.biHeight;
    if (!DimensionsFit(w, h)) {
        std::printf("Bitmap %s has invalid dimensions!", path);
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
    const std::int64_t stride = RowStride(w);
    const std::int64_t blockRows = std::max<std::int64_t>(1, kIoBlockBytes / stride);
    unsigned char* block = new unsigned char[static_cast<std::size_t>(blockRows * stride)];
    // File rows 0 to rowsRead - 1 are in place.
    std::int64_t rowsRead = 0;
    while (rowsRead < h) {
        const std::int64_t rows = std::min(blockRows, h - rowsRead);
        const std::int64_t replayed = std::min(replayBytes, rows * stride);
        std::memcpy(block, replay, static_cast<std::size_t>(replayed));
        replay += replayed;
        replayBytes -= replayed;
        const std::int64_t got = replayed + file.ReadFully(block + replayed, rows * stride - replayed);
        // Bytes past the end of the file read as zero.
        std::memset(block + got, 0, static_cast<std::size_t>(rows * stride - got));
        for (std::int64_t i = 0; i < rows; ++i) {
            const std::int64_t fileRow = rowsRead + i;
            const std::int64_t y = topDown ? fileRow : h - 1 - fileRow;
            SwapOuterBytes(block + i * stride, reinterpret_cast<unsigned char*>(pixels + y * w), w);
        }
        rowsRead += rows;
        if (got < rows * stride) break;  // end of file
    }
    delete[] block;
    // The rows the file did not reach are black. They fill one stretch of
    // memory: at its end for a top-down file, at its start otherwise.
    Rgb* unread = topDown ? pixels + rowsRead * w : pixels;
    std::memset(unread, 0, static_cast<std::size_t>((h - rowsRead) * w) * sizeof(Rgb));
    return true;
}

bool Bitmap::Save(const char* path) const {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::printf("Cannot create bitmap file %s!", path);
        return false;
    }
    unsigned char header[kHeaderSize];
    FormatHeaders(header, width, height);
    bool ok = std::fwrite(header, 1, kHeaderSize, out) == kHeaderSize;

    const std::int64_t w = width;
    const std::int64_t h = height;
    if (ok && w > 0 && h > 0) {
        const std::int64_t stride = RowStride(w);
        const std::int64_t blockRows = std::max<std::int64_t>(1, kIoBlockBytes / stride);
        // Zero-initialised once: the padding bytes at the end of each row stay zero.
        unsigned char* block = new unsigned char[static_cast<std::size_t>(blockRows * stride)]();
        for (std::int64_t done = 0; ok && done < h; done += blockRows) {
            const std::int64_t rows = std::min(blockRows, h - done);
            for (std::int64_t i = 0; i < rows; ++i) {
                const Rgb* row = pixels + (h - 1 - (done + i)) * w;
                SwapOuterBytes(reinterpret_cast<const unsigned char*>(row), block + i * stride, w);
            }
            const auto bytes = static_cast<std::size_t>(rows * stride);
            ok = std::fwrite(block, 1, bytes, out) == bytes;
        }
        delete[] block;
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf("Cannot write bitmap file %s!", path);
    return ok;
}

}  // namespace tintsort
