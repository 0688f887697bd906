// SPDX-License-Identifier: MIT
// Nearest palette entry for many pixels at once, with exactly the answers of
// NearestPlain: smallest squared distance, ties to the highest index. The
// fast methods are described in nearest_kernels.h.
#pragma once

#include "nearest_kernels.h"
#include "nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

class NearestSearch {
public:
    enum class Method {
        kPlain,     // NearestPlain for every pixel
        kPortable,  // centred sums in plain loops that the compiler vectorises
        kAvx2,      // centred sums in AVX2 intrinsics
        kSimd128,   // centred sums in WebAssembly SIMD128 intrinsics
    };
    // Whether this build and CPU can run `method`; kPlain always can.
    static bool Available(Method method);
    static Method Fastest();

    // `count` entries, 1 to kMaxPaletteEntries. Derives the per-entry
    // constants once; a method that is not available runs as kPlain.
    NearestSearch(const Rgb* entries, int count, Method method = Fastest());

    // indexes[i] = NearestPlain(entries, count, pixels[i]) for every i below n.
    void FindNearest(const Rgb* pixels, int n, unsigned char* indexes) const;
    // out[i] = the colour of that entry; out may be pixels itself.
    void Map(const Rgb* pixels, int n, Rgb* out) const;

private:
    // Runs the kernel over blocks of kNearestBlock pixels and hands each
    // block's keys to write(first pixel, pixels, keys).
    template <typename Write>
    void ForEachBlock(const Rgb* pixels, int n, Write write) const;
    // The entry a key's low byte names: places past the last entry repeat it.
    unsigned char IndexOf(std::int32_t key) const;

    Rgb entries[kMaxPaletteEntries];
    int count;
    Method method;
    NearestTerms terms[kMaxPaletteEntries];
};

}  // namespace tintsort
