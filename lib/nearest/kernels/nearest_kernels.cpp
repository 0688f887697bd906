// SPDX-License-Identifier: MIT
#include "nearest_kernels.h"

#include <cstring>
#include <limits>

namespace tintsort {

// Derives a palette's centred integer terms and finds the nearest entries of a block of pixels,
// either by those terms or by NearestPlain. A BlockPalette is filled once, then only read by the
// kernels here. Each writes one key per pixel, and keys of different kernels agree only once
// IndexOfKey has turned them into entries.
void DeriveNearestTerms(const Rgb* entries, int count, NearestTerms* terms) {
    for (int i = 0; i < kMaxPaletteEntries; ++i) {
        const Rgb& entry = entries[i < count ? i : count - 1];
        const int r = entry.red - 128;
        const int g = entry.green - 128;
        const int b = entry.blue - 128;
        terms[i].redGreen = PackPair(-2 * r, -2 * g);
        // Entry (255, 0, 128) gives f = (127, -128, 0) and a square of 32513, stored as 16128; the
        // largest square, 49152, becomes 32767 and just fits.
        terms[i].blueSquare = PackPair(-2 * b, r * r + g * g + b * b - kSquareOffset);
        // With 3 entries, places 3 to 255 repeat entry 2 with lower ties, so place 255 wins in its
        // stead and IndexOfKey returns 2.
        terms[i].tie = kMaxPaletteEntries - 1 - i;
    }
}

BlockPalette::BlockPalette(const Rgb* source, int entryCount) : entries{}, count(entryCount), terms{} {
    std::memcpy(entries, source, static_cast<std::size_t>(count) * sizeof(Rgb));
    DeriveNearestTerms(entries, count, terms);
}

void NearestBlockPlain(const BlockPalette& palette, const Rgb* block, std::int32_t* keys) {
    for (int k = 0; k < kNearestBlock; ++k) {
        keys[k] = kMaxPaletteEntries - 1 - NearestPlain(palette.entries, palette.count, block[k]);
    }
}

void NearestBlockAutoVector(const BlockPalette& palette, const Rgb* block, std::int32_t* keys) {
    std::int32_t red[kNearestBlock];
    std::int32_t green[kNearestBlock];
    std::int32_t blue[kNearestBlock];
    std::int32_t best[kNearestBlock];
    for (int k = 0; k < kNearestBlock; ++k) {
        red[k] = CentredScaled(block[k].red);
        green[k] = CentredScaled(block[k].green);
        blue[k] = CentredScaled(block[k].blue);
        best[k] = std::numeric_limits<std::int32_t>::max();
    }
    for (const NearestTerms& entry : palette.terms) {
        for (int k = 0; k < kNearestBlock; ++k) {
            const std::int32_t key = EntryKey(entry, red[k], green[k], blue[k]);
            best[k] = key < best[k] ? key : best[k];
        }
    }
    // The minima stay in a local array until here because keys could alias the terms.
    for (int k = 0; k < kNearestBlock; ++k) keys[k] = best[k];
}

}  // namespace tintsort
