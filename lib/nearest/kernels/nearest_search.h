// SPDX-License-Identifier: MIT
// The nearest palette entry (nearest_rule.h) for many pixels at once, block by
// block with the kernels of nearest_kernels.h.
#pragma once

#include "nearest_kernels.h"
#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

class NearestSearch {
public:
    // `count` entries, 1 to kMaxPaletteEntries. Derives the per-entry
    // constants once; `kernel` is one of kNearestBlockKernels.
    NearestSearch(const Rgb* entries, int count, NearestBlockKernel* kernel = FirstUsable(kNearestBlockKernels));

    // indexes[i] = NearestPlain(entries, count, pixels[i]) for every i below n.
    void FindNearest(const Rgb* pixels, int n, unsigned char* indexes) const;
    // out[i] = the colour of that entry; out may be pixels itself.
    void Map(const Rgb* pixels, int n, Rgb* out) const;

private:
    // Runs the kernel over blocks of kNearestBlock pixels and hands each
    // block's keys to write(first pixel, pixels, keys).
    template <typename Write>
    void ForEachBlock(const Rgb* pixels, int n, Write write) const;
    unsigned char IndexOf(std::int32_t key) const { return static_cast<unsigned char>(IndexOfKey(key, palette.count)); }

    BlockPalette palette;
    NearestBlockKernel* kernel;
};

}  // namespace tintsort
