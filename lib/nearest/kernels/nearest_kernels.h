// SPDX-License-Identifier: MIT
// The block kernels of NearestSearch: the nearest entry of kNearestBlock
// pixels per pass over the palette. The plain version runs NearestPlain; the
// others centre the colours on 128 (q = pixel - 128, f = entry - 128) and
// minimise |f|^2 - 2 q.f, which differs from |q - f|^2 by |q|^2, the same for
// every entry, with every factor in a signed 16-bit lane. Each sum is scaled
// by 256 with 255 - index in the low byte, so one signed minimum finds the
// smallest distance and, among equal ones, the highest index.
#pragma once

#include <cstdint>

#include "cpu/kernel_table.h"
#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

// Pixels per pass over the palette: the entry constants stay in L1 and each
// is loaded once per block.
constexpr int kNearestBlock = 32;

// Brings |f|^2, 0 to 3 x 128^2, into the signed 16-bit range.
constexpr int kSquareOffset = 16385;

// Per entry, derived once per palette: pairs of signed 16-bit halves, low
// half first, the order in which a pairwise multiply-add takes them.
struct NearestTerms {
    std::int32_t redGreen;    // (-2 f.red, -2 f.green)
    std::int32_t blueSquare;  // (-2 f.blue, |f|^2 - kSquareOffset)
    std::int32_t tie;         // 255 - index
};

// Two signed 16-bit values in one 32-bit lane, `low` in the low half.
inline std::int32_t PackPair(int low, int high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

// The halves of PackPair, sign-extended.
inline std::int32_t LowHalf(std::int32_t pair) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) & 0xFFFF);
}
inline std::int32_t HighHalf(std::int32_t pair) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) >> 16); }

// A colour byte centred on 128 and scaled by 256: -32768 to 32512.
inline int CentredScaled(unsigned char value) { return (value - 128) * 256; }

// The key of one entry's terms for a pixel of CentredScaled channels:
// 256 (|f|^2 - kSquareOffset - 2 q.f) + 255 - index.
inline std::int32_t EntryKey(const NearestTerms& entry, std::int32_t red, std::int32_t green, std::int32_t blue) {
    return HighHalf(entry.blueSquare) * 256 + entry.tie + red * LowHalf(entry.redGreen) +
           green * HighHalf(entry.redGreen) + blue * LowHalf(entry.blueSquare);
}

// The entry a key names: its low byte is 255 - index, and a place past the
// last entry stands for the last entry.
inline int IndexOfKey(std::int32_t key, int count) {
    const int index = static_cast<unsigned char>(~key);
    return index < count ? index : count - 1;
}

// Terms of `count` entries (1 to kMaxPaletteEntries) in all
// kMaxPaletteEntries places: the places past the last entry repeat it, so
// they win only where it would, and an index found there stands for it.
void DeriveNearestTerms(const Rgb* entries, int count, NearestTerms* terms);

// A palette as the block kernels read it: the entries for the plain version,
// their terms for the others.
struct BlockPalette {
    // `count` entries, 1 to kMaxPaletteEntries.
    BlockPalette(const Rgb* entries, int count);

    Rgb entries[kMaxPaletteEntries];
    int count;
    NearestTerms terms[kMaxPaletteEntries];
};

// keys[k] for pixel k of a block of kNearestBlock pixels: a key whose low byte
// names the nearest entry (IndexOfKey). The centred versions give the
// smallest EntryKey over all places, the plain one 255 - NearestPlain.
using NearestBlockKernel = void(const BlockPalette& palette, const Rgb* block, std::int32_t* keys);
void NearestBlockPlain(const BlockPalette& palette, const Rgb* block, std::int32_t* keys);
void NearestBlockAutoVector(const BlockPalette& palette, const Rgb* block, std::int32_t* keys);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void NearestBlockAvx2(const BlockPalette& palette, const Rgb* block, std::int32_t* keys);
#endif
#if TINTSORT_HAVE_SIMD128
void NearestBlockSimd128(const BlockPalette& palette, const Rgb* block, std::int32_t* keys);
#endif

inline constexpr KernelVersion<NearestBlockKernel> kNearestBlockKernels[] = {
    TINTSORT_AVX2_VERSION(NearestBlockAvx2)
    TINTSORT_SIMD128_VERSION(NearestBlockSimd128)
    TINTSORT_AUTO_VECTOR_VERSION(NearestBlockAutoVector)
    TINTSORT_PLAIN_VERSION(NearestBlockPlain)
};

}  // namespace tintsort
