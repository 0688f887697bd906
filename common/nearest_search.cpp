#include "nearest_search.h"

#include <algorithm>
#include <cstring>

namespace {

using Kernel = void (*)(const NearestTerms*, const Rgb*, std::int32_t*);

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

// Index bytes per call of the block loop in Map, so that its buffer stays
// small and in cache.
constexpr int kMapChunk = 4096;

}  // namespace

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

NearestSearch::NearestSearch(const Palette& source, Method chosen)
    : palette(source), method(Available(chosen) ? chosen : Method::kPlain), terms{} {
    if (method != Method::kPlain) DeriveNearestTerms(palette, terms);
}

void NearestSearch::FindNearest(const Rgb* pixels, int count, unsigned char* indexes) const {
    const Kernel kernel = KernelFor(method);
    if (kernel == nullptr) {
        for (int i = 0; i < count; ++i) indexes[i] = static_cast<unsigned char>(palette.FindNearest(pixels[i]));
        return;
    }
    std::int32_t keys[kNearestBlock];
    Rgb tail[kNearestBlock] = {};  // the last, partial block, padded with black
    for (int done = 0; done < count; done += kNearestBlock) {
        const int n = std::min(kNearestBlock, count - done);
        const Rgb* block = pixels + done;
        if (n < kNearestBlock) {
            std::memcpy(tail, block, static_cast<std::size_t>(n) * sizeof(Rgb));
            block = tail;
        }
        kernel(terms, block, keys);
        // The low byte of a key is 255 - index.
        for (int k = 0; k < n; ++k) indexes[done + k] = static_cast<unsigned char>(~keys[k]);
    }
}

void NearestSearch::Map(const Rgb* pixels, int count, Rgb* out) const {
    unsigned char indexes[kMapChunk];
    for (int done = 0; done < count; done += kMapChunk) {
        const int n = std::min(kMapChunk, count - done);
        FindNearest(pixels + done, n, indexes);
        for (int k = 0; k < n; ++k) out[done + k] = palette.entries[indexes[k]];
    }
}
