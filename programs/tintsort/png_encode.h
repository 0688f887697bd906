// SPDX-License-Identifier: MIT
// Indexed PNG files (colour type 3) through libspng, at the smallest bit depth
// of 1, 2, 4 or 8 that holds the palette, with no other chunk than the palette
// and, when some entry is not opaque, its tRNS; rows unfiltered, in one
// deflate stream (the earlier files' bytes, which --classic keeps).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "indexed.h"

namespace tintsort::program {

// zlib levels: 0 (stored) to 9 (smallest).
constexpr int kMinCompressionLevel = 0;
constexpr int kMaxCompressionLevel = 9;
// The level files are written at: see the measurements in docs/benchmarks.md.
constexpr int kDefaultCompressionLevel = 7;

class EncodedPng {
public:
    EncodedPng(std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
    std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data;
    std::size_t size;
};

// Throws FileError for a picture PNG cannot hold (no rows or no columns).
EncodedPng EncodeIndexedPng(const IndexedPicture& picture, int compressionLevel);

// What every indexed PNG writer shares: the refusal of a picture PNG cannot
// hold, the bit depth of a palette and one row's indexes packed at it.
void CheckPngHolds(const IndexedPicture& picture);
int PngBitDepth(int entries);
std::size_t PackedRowBytes(std::int32_t width, int depth);
// One row of indexes at `depth` bits each, the first in the highest bits.
void PackRow(const std::uint8_t* indexes, std::int32_t width, int depth, std::uint8_t* out);

}  // namespace tintsort::program
