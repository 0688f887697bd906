// SPDX-License-Identifier: MIT
#include "simd_support.h"

namespace tintsort {

namespace {

bool ProcessorRunsAvx2() {
#if TINTSORT_HAVE_AVX2
    // The answer cannot change while the program runs; a static's
    // initialisation is thread-safe. The init call makes the query valid even
    // from a static constructor.
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return runs;
#else
    return false;
#endif
}

}  // namespace

bool IsaUsable(Isa isa) {
    switch (isa) {
        case Isa::kPlain:
            return true;
        case Isa::kAutoVector:
            return TINTSORT_VECTOR != 0;
        case Isa::kAvx2:
            return ProcessorRunsAvx2();
        case Isa::kSimd128:
            return TINTSORT_HAVE_SIMD128 != 0;
    }
    return false;
}

}  // namespace tintsort
