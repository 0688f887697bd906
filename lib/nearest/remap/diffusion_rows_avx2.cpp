// SPDX-License-Identifier: MIT
// The diffusion kernels with a pixel's three channels in the 16-bit lanes of
// one vector: its error, the wanted colour (the saturating pack to bytes is
// the clamp to 0..255) and the differences sent on, a few instructions each.
// 128-bit operations with the AVX encodings.
#include "diffusion_rows.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace tintsort {

namespace {

// The places of a call's rows, copied where a kernel keeps them: in the
// caller's arrays, each byte the kernel stores could change them, and they
// would be loaded again at every pixel.
struct RowPlaces {
    explicit RowPlaces(const DiffusionRows& rows)
        : source{}, above{}, below{}, errors{}, indexes{}, colours(rows.colours), width(rows.width) {
        for (int r = 0; r < rows.count; ++r) {
            source[r] = rows.rows[r];
            above[r] = RowAbove(rows, r);
            below[r] = RowBelow(rows, r);
            indexes[r] = rows.indexes + static_cast<std::size_t>(r) * static_cast<std::size_t>(rows.width);
        }
        for (int r = 0; r <= rows.count; ++r) errors[r] = rows.errors[r];
    }
    const Rgb* source[kMaxDiffusionRows];
    const Rgb* above[kMaxDiffusionRows];
    const Rgb* below[kMaxDiffusionRows];
    std::int16_t* errors[kMaxDiffusionRows + 1];
    unsigned char* indexes[kMaxDiffusionRows];
    const DiffusionColours* colours;
    int width;
};

struct VectorCarry {
    __m128i right;
    __m128i below;
    __m128i belowRight;
};

TINTSORT_AVX2 __m128i Times(__m128i e, int weight) { return _mm_mullo_epi16(e, _mm_set1_epi16(static_cast<short>(weight))); }

TINTSORT_AVX2 __m128i SourceLanes(const Rgb& source) {
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(source.red | source.green << 8 | source.blue << 16));
}

TINTSORT_AVX2 __m128i EntryLanes(const RowPlaces& rows, int found) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.colours->lanes[found]));
}

// Stores the index and sends e on, as both diffusions do.
TINTSORT_AVX2 void Send(const RowPlaces& rows, int r, int x, int found, __m128i e, VectorCarry& carry) {
    rows.indexes[r][x] = static_cast<unsigned char>(found);
    std::int16_t* below = ErrorPlace(rows.errors[r + 1], x);
    carry.right = Times(e, kDiffuseRight);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(below - kErrorLanes), _mm_add_epi16(carry.below, Times(e, kDiffuseBelowLeft)));
    carry.below = _mm_add_epi16(carry.belowRight, Times(e, kDiffuseBelow));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(below), carry.below);
    carry.belowRight = Times(e, kDiffuseBelowRight);
}

// The colour in the low three bytes.
TINTSORT_AVX2 Rgb ColourOf(__m128i bytes) {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    return Rgb{static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word >> 16)};
}

struct Pixel {
    RowPlaces rows;
    NearestFinder::Lookup search;

    TINTSORT_AVX2 void operator()(int r, int x, VectorCarry& carry) const {
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        const __m128i error = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), carry.right);
        const __m128i shift = _mm_srai_epi16(_mm_add_epi16(error, _mm_set1_epi16(kDiffusionHalf)), kDiffusionShift);
        const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(SourceLanes(rows.source[r][x]), shift), _mm_setzero_si128());
        const int found = search.Find(ColourOf(bytes));
        Send(rows, r, x, found, _mm_sub_epi16(_mm_cvtepu8_epi16(bytes), EntryLanes(rows, found)), carry);
    }
};

struct DampedPixel {
    RowPlaces rows;
    NearestFinder::Lookup search;

    TINTSORT_AVX2 void operator()(int r, int x, VectorCarry& carry) const {
        const Rgb& source = rows.source[r][x];
        const __m128i sourceLanes = SourceLanes(source);
        const int own = rows.indexes[r][x];
        // Red and green squared and summed in one 32-bit lane, blue in the next.
        const __m128i off = _mm_sub_epi16(sourceLanes, EntryLanes(rows, own));
        const __m128i squares = _mm_madd_epi16(off, off);
        const DampedClass kind = DampedClassOf(rows.above[r], rows.source[r], rows.below[r], rows.width, x);
        const bool quiet = _mm_cvtsi128_si32(squares) + _mm_extract_epi32(squares, 1) <= DampedQuiet(kind);
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        const __m128i bound = _mm_set1_epi16(kDampedErrorBound);
        const __m128i error = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), carry.right);
        const __m128i bounded = _mm_max_epi16(_mm_min_epi16(error, bound), _mm_sub_epi16(_mm_setzero_si128(), bound));
        const __m128i knee = _mm_set1_epi16(static_cast<short>(DampedKneeOf(kind)));
        const __m128i kept = _mm_max_epi16(_mm_min_epi16(bounded, knee), _mm_sub_epi16(_mm_setzero_si128(), knee));
        const __m128i product = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(kept, 4), Times(_mm_sub_epi16(bounded, kept), TINTSORT_DAMPED_STRENGTH)),
                                              _mm_set1_epi16(kDampedHalf));
        const __m128i limit = _mm_set1_epi16(TINTSORT_DAMPED_LIMIT);
        const __m128i share = _mm_max_epi16(_mm_min_epi16(_mm_srai_epi16(product, kDampedShift), limit),
                                            _mm_sub_epi16(_mm_setzero_si128(), limit));
        const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(sourceLanes, share), _mm_setzero_si128());
        const int diffused = search.Find(ColourOf(bytes));
        const int found = quiet ? own : diffused;
        const __m128i sent = _mm_sub_epi16(_mm_cvtepu8_epi16(bytes), EntryLanes(rows, diffused));
        const __m128i e = _mm_andnot_si128(_mm_set1_epi16(static_cast<short>(-static_cast<int>(quiet))), sent);
        Send(rows, r, x, found, e, carry);
    }
};

}  // namespace

// Flattened: the loop and the search's lookup are plain inline functions,
// which the compiler would not inline into the AVX2 pixel on its own.
TINTSORT_AVX2 __attribute__((flatten)) void DiffuseRowsAvx2(const DiffusionRows& rows, NearestFinder& search) {
    Pixel pixel{RowPlaces(rows), NearestFinder::Lookup(search)};
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

TINTSORT_AVX2 __attribute__((flatten)) void DampedRowsAvx2(const DiffusionRows& rows, NearestFinder& search) {
    DampedPixel pixel{RowPlaces(rows), NearestFinder::Lookup(search)};
    ForEachRowsPixel<VectorCarry>(rows, pixel);
}

}  // namespace tintsort
#endif
