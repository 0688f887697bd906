// SPDX-License-Identifier: MIT
#include "nearest_search.h"

#include <algorithm>
#include <cstring>

namespace tintsort {

namespace {

using Kernel = void (*)(const NearestTerms*, const Rgb*, std::int32_t*);

// Maps runs of pixels to palette entries, either with NearestPlain one pixel at a time or with a
// kernel that turns a whole block into keys. The constructor settles the method and derives the
// terms that the kernels read. FindNearest and Map take the plain loop when there is no kernel for
// the method; otherwise ForEachBlock feeds the kernel and passes each block's keys to a callback,
// which decodes them through IndexOf.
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
#if TINTSORT_HAVE_SIMD128
        case NearestSearch::Method::kSimd128:
            return NearestKeysSimd128;
#endif
        default:
            return nullptr;
    }
}

}  // namespace

bool NearestSearch::Available(Method method) {
    switch (method) {
        case Method::kPlain:
            return true;
        case Method::kPortable:
            return TINTSORT_VECTOR != 0;
        case Method::kAvx2:
            return Avx2Usable();
        case Method::kSimd128:
            return TINTSORT_HAVE_SIMD128 != 0;
    }
    // Reached only by a value outside the enumerators, which the constructor then replaces with
    // kPlain.
    return false;
}

NearestSearch::Method NearestSearch::Fastest() {
    if (Available(Method::kSimd128)) return Method::kSimd128;
    if (Available(Method::kAvx2)) return Method::kAvx2;
    if (Available(Method::kPortable)) return Method::kPortable;
    return Method::kPlain;
}

NearestSearch::NearestSearch(const Rgb* source, int entryCount, Method chosen)
    : entries{}, count(entryCount), method(Available(chosen) ? chosen : Method::kPlain), terms{} {
    std::memcpy(entries, source, static_cast<std::size_t>(count) * sizeof(Rgb));
    // The plain loop reads only the entries, so the terms stay zero for it.
    if (method != Method::kPlain) DeriveNearestTerms(entries, count, terms);
}

unsigned char NearestSearch::IndexOf(std::int32_t key) const {
    // The low byte of a key is 255 - index.
    const int index = static_cast<unsigned char>(~key);
    // With 200 entries, a low byte of 5 gives 250, a padded place, and so 199.
    return static_cast<unsigned char>(index < count ? index : count - 1);
}

template <typename Write>
void NearestSearch::ForEachBlock(const Rgb* pixels, int n, Write write) const {
    const Kernel kernel = KernelFor(method);
    std::int32_t keys[kNearestBlock];
    Rgb tail[kNearestBlock] = {};  // the last, partial block, padded with black
    for (int done = 0; done < n; done += kNearestBlock) {
        const int size = std::min(kNearestBlock, n - done);
        const Rgb* block = pixels + done;
        if (size < kNearestBlock) {
            std::memcpy(tail, block, static_cast<std::size_t>(size) * sizeof(Rgb));
            block = tail;
        }
        // The kernel gets no size, hence the padded tail; write gets the real size and ignores the
        // padding's keys. All keys of a block exist before write runs, which lets Map overwrite
        // the pixels they came from.
        kernel(terms, block, keys);
        write(done, size, keys);
    }
}

void NearestSearch::FindNearest(const Rgb* pixels, int n, unsigned char* indexes) const {
    if (KernelFor(method) == nullptr) {
        for (int i = 0; i < n; ++i) indexes[i] = static_cast<unsigned char>(NearestPlain(entries, count, pixels[i]));
        return;
    }
    ForEachBlock(pixels, n, [&](int done, int size, const std::int32_t* keys) {
        for (int k = 0; k < size; ++k) indexes[done + k] = IndexOf(keys[k]);
    });
}

void NearestSearch::Map(const Rgb* pixels, int n, Rgb* out) const {
    if (KernelFor(method) == nullptr) {
        // The index is found before out[i] is written, so this also works in place.
        for (int i = 0; i < n; ++i) out[i] = entries[NearestPlain(entries, count, pixels[i])];
        return;
    }
    // Each colour goes out as one 4-byte word whose last byte the next
    // pixel's colour overwrites. The block's last pixel is written as three
    // bytes: the byte after it may be the next block's first pixel, not yet
    // read when mapping in place.
    unsigned char words[kMaxPaletteEntries][4] = {};
    for (int i = 0; i < count; ++i) std::memcpy(words[i], &entries[i], sizeof(Rgb));
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    ForEachBlock(pixels, n, [&](int done, int size, const std::int32_t* keys) {
        unsigned char* to = bytes + 3 * static_cast<std::size_t>(done);
        // Pixel 0 writes bytes 0 to 3 and pixel 1 bytes 3 to 6, so ascending order is needed: the
        // other way round, each spare zero byte would spoil the red of the next pixel.
        for (int k = 0; k < size - 1; ++k) std::memcpy(to + 3 * k, words[IndexOf(keys[k])], 4);
        // size is at least 1 here, since ForEachBlock calls back only while done is below n.
        std::memcpy(to + 3 * (size - 1), words[IndexOf(keys[size - 1])], 3);
    });
}

}  // namespace tintsort
