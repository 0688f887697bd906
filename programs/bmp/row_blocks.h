// SPDX-License-Identifier: MIT
// How the rows of a BMP file move between the file and memory, for reading
// and for saving alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bmp_reader.h"

namespace tintsort::bmp {

// Rows move between file and memory in blocks of at most this size: few large
// read and write calls through a small buffer, whatever the width.
constexpr std::int64_t kIoBlockBytes = 1 << 20;
// A row longer than a block moves in pieces of whole pixels; the largest
// piece with a row's padding (up to 3 bytes) still fits a block.
constexpr std::int64_t kPiecePixels = (kIoBlockBytes - 3) / 3;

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

}  // namespace tintsort::bmp
