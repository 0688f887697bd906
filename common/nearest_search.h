// SPDX-License-Identifier: MIT
// Nearest palette entry for many pixels at once, with exactly the answers of
// Palette::FindNearest: smallest squared distance, ties to the highest index.
// The fast methods are described in nearest_kernels.h.
#pragma once

#include "nearest_kernels.h"
#include "palette.h"

class NearestSearch {
public:
    enum class Method {
        kPlain,     // Palette::FindNearest for every pixel
        kPortable,  // centred sums in plain loops that the compiler vectorises
        kAvx2,      // centred sums in AVX2 intrinsics
    };
    // Whether this build and CPU can run `method`; kPlain always can.
    static bool Available(Method method);
    static Method Fastest();

    // Derives the per-entry constants once; a method that is not available
    // runs as kPlain.
    explicit NearestSearch(const Palette& palette, Method method = Fastest());

    // indexes[i] = palette.FindNearest(pixels[i]) for every i below count.
    void FindNearest(const Rgb* pixels, int count, unsigned char* indexes) const;
    // out[i] = the colour of that entry; out may be pixels itself.
    void Map(const Rgb* pixels, int count, Rgb* out) const;

private:
    // Runs the kernel over blocks of kNearestBlock pixels and hands each
    // block's keys to write(first pixel, pixels, keys).
    template <typename Write>
    void ForEachBlock(const Rgb* pixels, int count, Write write) const;

    Palette palette;
    Method method;
    NearestTerms terms[kPaletteSize];
};
