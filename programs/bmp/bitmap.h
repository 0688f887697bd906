// SPDX-License-Identifier: MIT
// Uncompressed 24-bit BMP pictures in memory and on disk.
//
// File layout, every multi-byte field little-endian, no gaps:
//   file header (14 bytes)  bfType "BM", bfSize, bfReserved1, bfReserved2, bfOffBits
//   info header (40 bytes)  biSize, biWidth, biHeight, biPlanes, biBitCount,
//                           biCompression, biSizeImage, biXPelsPerMeter,
//                           biYPelsPerMeter, biClrUsed, biClrImportant
//   pixel rows at bfOffBits, each `width` blue-green-red triples padded to a
//   multiple of four bytes; bottom row first when biHeight > 0, top row first
//   when biHeight < 0.
//
// Load reads the first 40 bytes of the info header whatever biSize says,
// accepts any file whose bit count is 24 (signature, planes and compression are
// not checked) and supplies zero for every byte a short file lacks; a pipe
// gives the same pixels as the file it carries. Save always writes the 54-byte
// header and bottom-up rows.
#pragma once

#include <cstdint>
#include <limits>

#include "pixels/max_pixel_bytes.h"
#include "pixels/rgb.h"

namespace tintsort {

struct BmpFileHeader {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

struct BmpInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

// Sizes of the two headers as stored in the file.
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kHeaderSize = kFileHeaderSize + kInfoHeaderSize;

// A picture is accepted only while 3 x width x height stays within
// kMaxPixelBytes, and while its height is a signed 32-bit count: the
// magnitude of the most negative biHeight, 2^31, is not.
constexpr std::int64_t kMaxRows = std::numeric_limits<std::int32_t>::max();

// Bytes of one stored row: 3 x width rounded up to a multiple of four.
constexpr std::int64_t RowStride(std::int64_t width) { return (3 * width + 3) & ~std::int64_t{3}; }

class Bitmap {
public:
    Bitmap() = default;
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // False after printing a message (without a line break).
    bool Load(const char* path);
    bool Save(const char* path) const;

    BmpFileHeader fileHeader{};
    BmpInfoHeader infoHeader{};
    Rgb* pixels = nullptr;  // owned; width x height, row-major, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace tintsort
