// SPDX-License-Identifier: MIT
// Reading uncompressed 24-bit BMP pictures, without a word printed.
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
// The reader takes the first 40 bytes of the info header whatever biSize says,
// accepts any file whose bit count is 24 (signature, planes and compression are
// not checked) and supplies zero for every byte a short file lacks, telling
// its caller so; a pipe gives the same pixels as the file it carries.
// Bitmap::Save always writes the 54-byte header and bottom-up rows.
#pragma once

#include <cstdint>
#include <limits>

#include "byte_source.h"
#include "pixels/max_pixel_bytes.h"

namespace tintsort::bmp {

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

enum class BmpStatus {
    kOk,
    kBitCountNot24,         // the bit count is not 24
    kDimensionsOutOfRange,  // a negative width, more than kMaxRows rows, or past kMaxPixelBytes
};

// One picture read from a source: first the headers, then, once the caller
// has made room for width x height pixels, the rows.
class BmpReader {
public:
    explicit BmpReader(ByteSource& from) : source(from) {}

    // Reads and checks the headers; kOk when the picture can be held.
    BmpStatus ReadHeaders();
    // Fills `rgb` with width x height red-green-blue triples, top row first.
    // Bytes the source lacks read as zero; returns false when it lacked any.
    bool ReadPixels(unsigned char* rgb);

    BmpFileHeader fileHeader{};
    BmpInfoHeader infoHeader{};
    std::int64_t headerBytes = 0;  // bytes of the kHeaderSize the source held
    std::uint32_t width = 0;
    std::uint32_t height = 0;

private:
    ByteSource& source;
    unsigned char header[kHeaderSize] = {};
};

}  // namespace tintsort::bmp
