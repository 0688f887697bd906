// SPDX-License-Identifier: MIT
#include "nearest_kernels.h"

#include <limits>

// Expanding the squared distance gives |p|^2 - 2 p.e + |e|^2, and |p|^2 is the same for every
// entry, so only the other two parts are stored. With centred reds 2 (pixel) and 3 (entry), -6 x 2
// + 9 = -3, the distance 1 less the pixel's 4. The squares reach 3 x 128^2 = 49152, too much for a
// signed 16-bit half without the offset.
void DeriveNearestTerms(const Palette& palette, NearestTerms* terms) {
    for (int i = 0; i < kPaletteSize; ++i) {
        const int r = palette.entries[i].red - 128;
        const int g = palette.entries[i].green - 128;
        const int b = palette.entries[i].blue - 128;
        terms[i].redGreen = PackPair(-2 * r, -2 * g);
        terms[i].blueSquare = PackPair(-2 * b, r * r + g * g + b * b - kSquareOffset);
        // Entries 3 and 7 at equal distance get 252 and 248, so the smaller key picks the higher
        // index.
        terms[i].tie = kPaletteSize - 1 - i;
    }
}

#if TINTSORT_VECTOR
namespace {

// The cast to int16_t restores the sign: 0xFF02 becomes -254, not 65282.
int LowHalf(std::int32_t pair) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) & 0xFFFF); }
int HighHalf(std::int32_t pair) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) >> 16); }

}  // namespace

void NearestKeysPortable(const NearestTerms* terms, const Rgb* block, std::int32_t* keys) {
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
    for (int i = 0; i < kPaletteSize; ++i) {
        const std::int32_t wr = LowHalf(terms[i].redGreen);
        const std::int32_t wg = HighHalf(terms[i].redGreen);
        const std::int32_t wb = LowHalf(terms[i].blueSquare);
        // The factor 256 leaves the low byte to the tie, which therefore decides only between
        // equal distances.
        const std::int32_t base = HighHalf(terms[i].blueSquare) * 256 + terms[i].tie;
        for (int k = 0; k < kNearestBlock; ++k) {
            const std::int32_t key = base + red[k] * wr + green[k] * wg + blue[k] * wb;
            best[k] = key < best[k] ? key : best[k];
        }
    }
    for (int k = 0; k < kNearestBlock; ++k) keys[k] = best[k];
}
#endif
