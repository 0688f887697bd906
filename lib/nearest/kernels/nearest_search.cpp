// SPDX-License-Identifier: MIT
#include "nearest_search.h"

#include <algorithm>
#include <cstring>

namespace tintsort {

NearestSearch::NearestSearch(const Rgb* entries, int count, NearestBlockKernel* chosen)
    : palette(entries, count), kernel(chosen) {}

template <typename Write>
void NearestSearch::ForEachBlock(const Rgb* pixels, int n, Write write) const {
    std::int32_t keys[kNearestBlock];
    Rgb tail[kNearestBlock] = {};  // the last, partial block, padded with black
    for (int done = 0; done < n; done += kNearestBlock) {
        const int size = std::min(kNearestBlock, n - done);
        const Rgb* block = pixels + done;
        if (size < kNearestBlock) {
            std::memcpy(tail, block, static_cast<std::size_t>(size) * sizeof(Rgb));
            block = tail;
        }
        kernel(palette, block, keys);
        write(done, size, keys);
    }
}

void NearestSearch::FindNearest(const Rgb* pixels, int n, unsigned char* indexes) const {
    ForEachBlock(pixels, n, [&](int done, int size, const std::int32_t* keys) {
        for (int k = 0; k < size; ++k) indexes[done + k] = IndexOf(keys[k]);
    });
}

void NearestSearch::Map(const Rgb* pixels, int n, Rgb* out) const {
    // Each colour goes out as one 4-byte word whose last byte the next
    // pixel's colour overwrites. The block's last pixel is written as three
    // bytes: the byte after it may be the next block's first pixel, not yet
    // read when mapping in place.
    unsigned char words[kMaxPaletteEntries][4] = {};
    for (int i = 0; i < palette.count; ++i) std::memcpy(words[i], &palette.entries[i], sizeof(Rgb));
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    ForEachBlock(pixels, n, [&](int done, int size, const std::int32_t* keys) {
        unsigned char* to = bytes + 3 * static_cast<std::size_t>(done);
        for (int k = 0; k < size - 1; ++k) std::memcpy(to + 3 * k, words[IndexOf(keys[k])], 4);
        std::memcpy(to + 3 * (size - 1), words[IndexOf(keys[size - 1])], 3);
    });
}

}  // namespace tintsort
