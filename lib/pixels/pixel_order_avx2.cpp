// SPDX-License-Identifier: MIT
// The vector form of SwapOuterBytes: one byte shuffle turns five pixels
// around at a time.
#include "pixel_order.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

namespace tintsort {

namespace {

// Pixels per shuffle: five 3-byte groups fill 15 of a vector's 16 bytes.
constexpr int kStepPixels = 5;

}  // namespace

TINTSORT_AVX2 void SwapOuterBytesAvx2(const unsigned char* from, unsigned char* to, std::int64_t pixels) {
    // Byte 15 of each result is filler: the next store, or the plain tail,
    // writes over it.
    const __m128i reverse = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::int64_t x = 0;
    // Each 16-byte load and store reaches one byte into the next pixel, so
    // the loop stops while at least one more pixel follows.
    for (; x + kStepPixels < pixels; x += kStepPixels) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * x), _mm_shuffle_epi8(in, reverse));
    }
    SwapOuterBytesPlain(from + 3 * x, to + 3 * x, pixels - x);
}

}  // namespace tintsort
#endif
