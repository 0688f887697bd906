// SPDX-License-Identifier: MIT
#include "nearest_search.h"

#include <algorithm>
#include <cstring>

namespace {

using Kernel = void (*)(const NearestTerms*, const Rgb*, std::int32_t*);

// Null stands for kPlain and for a method this build lacks. Callers test for it before they enter
// ForEachBlock, which calls the kernel unchecked.
Kernel KernelFor(NearestSearch::Method method) {
    switch (method) {
#if TINTSORT_VECTOR
        case NearestSearch::Method::kPortable:
            return NearestKeysPortable;
#endif
#if TINTSORT_HAVE_AVX2
        case NearestSearch::Method::kAvx2:
            return NearestKeysAvx2;
#endif
        default:
            return nullptr;
    }
}

// The low byte of a key is 255 - index.
unsigned char IndexOf(std::int32_t key) { return static_cast<unsigned char>(~key); }

}  // namespace

// kPortable is settled when the program is built, kAvx2 by asking Avx2Usable() at run time.
bool NearestSearch::Available(Method method) {
    switch (method) {
        case Method::kPlain:
            return true;
        case Method::kPortable:
            return TINTSORT_VECTOR != 0;
        case Method::kAvx2:
            return Avx2Usable();
    }
    return false;
}

NearestSearch::Method NearestSearch::Fastest() {
    if (Available(Method::kAvx2)) return Method::kAvx2;
    if (Available(Method::kPortable)) return Method::kPortable;
    return Method::kPlain;
}

// Keeps its own copy of the palette, so later changes to the source do not reach the search or put
// the terms out of step with it.
NearestSearch::NearestSearch(const Palette& source, Method chosen)
    : palette(source), method(Available(chosen) ? chosen : Method::kPlain), terms{} {
    // Tests the member, which may have fallen back to kPlain, not the requested method. The plain
    // paths never read the terms, so they stay zero there.
    if (method != Method::kPlain) DeriveNearestTerms(palette, terms);
}

// Needs a method with a kernel. If kNearestBlock were 16, 40 pixels would go out as blocks of 16,
// 16 and 8; a count of zero calls neither kernel nor write.
template <typename Write>
void NearestSearch::ForEachBlock(const Rgb* pixels, int count, Write write) const {
    const Kernel kernel = KernelFor(method);
    std::int32_t keys[kNearestBlock];
    Rgb tail[kNearestBlock] = {};  // the last, partial block, padded with black
    for (int done = 0; done < count; done += kNearestBlock) {
        const int n = std::min(kNearestBlock, count - done);
        const Rgb* block = pixels + done;
        // The kernel reads a full block whatever n is, so a short one is copied out first to avoid
        // reading past the end of pixels. The padding's keys are computed too, but write is told
        // to use only the first n.
        if (n < kNearestBlock) {
            std::memcpy(tail, block, static_cast<std::size_t>(n) * sizeof(Rgb));
            block = tail;
        }
        kernel(terms, block, keys);
        write(done, n, keys);
    }
}

void NearestSearch::FindNearest(const Rgb* pixels, int count, unsigned char* indexes) const {
    if (KernelFor(method) == nullptr) {
        for (int i = 0; i < count; ++i) indexes[i] = static_cast<unsigned char>(palette.FindNearest(pixels[i]));
        return;
    }
    ForEachBlock(pixels, count, [&](int done, int n, const std::int32_t* keys) {
        for (int k = 0; k < n; ++k) indexes[done + k] = IndexOf(keys[k]);
    });
}

void NearestSearch::Map(const Rgb* pixels, int count, Rgb* out) const {
    if (KernelFor(method) == nullptr) {
        for (int i = 0; i < count; ++i) out[i] = palette.entries[palette.FindNearest(pixels[i])];
        return;
    }
    // Each colour goes out as one 4-byte word whose last byte the next
    // pixel's colour overwrites. The block's last pixel is written as three
    // bytes: the byte after it may be the next block's first pixel, not yet
    // read when mapping in place.
    unsigned char words[kPaletteSize][4] = {};
    for (int i = 0; i < kPaletteSize; ++i) std::memcpy(words[i], &palette.entries[i], sizeof(Rgb));
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    // A block's keys are all computed before its first pixel is written, so mapping in place
    // cannot disturb the search. n is at least 1 here, which keeps n - 1 a valid position.
    ForEachBlock(pixels, count, [&](int done, int n, const std::int32_t* keys) {
        unsigned char* to = bytes + 3 * static_cast<std::size_t>(done);
        for (int k = 0; k < n - 1; ++k) std::memcpy(to + 3 * k, words[IndexOf(keys[k])], 4);
        std::memcpy(to + 3 * (n - 1), words[IndexOf(keys[n - 1])], 3);
    });
}
