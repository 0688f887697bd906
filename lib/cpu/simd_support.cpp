// SPDX-License-Identifier: MIT
#include "simd_support.h"

namespace tintsort {

bool Avx2Usable() {
#if TINTSORT_HAVE_AVX2
    // Asked once: the answer cannot change while the program runs.
    static const bool usable = __builtin_cpu_supports("avx2");
    return usable;
#else
    return false;
#endif
}

}  // namespace tintsort
