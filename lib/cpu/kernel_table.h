// SPDX-License-Identifier: MIT
// One pattern for every kernel that has vector versions: a table of its
// versions, fastest first, ending with the plain one, which is the definition
// the others must match and runs everywhere. The first usable version runs;
// the tests walk the whole table against the plain version. A new version is
// one line in its kernel's table:
//
//   inline constexpr KernelVersion<SwapKernel> kSwapKernels[] = {
//       TINTSORT_AVX2_VERSION(SwapAvx2)
//       TINTSORT_SIMD128_VERSION(SwapSimd128)
//       TINTSORT_PLAIN_VERSION(SwapPlain)
//   };
#pragma once

#include <cstddef>

#include "simd_support.h"

namespace tintsort {

template <typename Function>
struct KernelVersion {
    const char* name;
    Isa isa;
    Function* function;
};

// The first version of `table` this build and processor run.
template <typename Function, std::size_t N>
Function* FirstUsable(const KernelVersion<Function> (&table)[N]) {
    for (const KernelVersion<Function>& version : table) {
        if (IsaUsable(version.isa)) return version.function;
    }
    return table[N - 1].function;  // the plain version, which IsaUsable never refuses
}

// The plain version every table ends with.
template <typename Function, std::size_t N>
constexpr const KernelVersion<Function>& PlainVersion(const KernelVersion<Function> (&table)[N]) {
    static_assert(N > 0);
    return table[N - 1];
}

}  // namespace tintsort

// Table entries, one line per version. A version whose instruction set this
// build does not compile expands to nothing, so a table needs no #if.
#define TINTSORT_KERNEL_VERSION(isa, function) {#function, isa, function},
#define TINTSORT_PLAIN_VERSION(function) TINTSORT_KERNEL_VERSION(::tintsort::Isa::kPlain, function)
#define TINTSORT_AUTO_VECTOR_VERSION(function) TINTSORT_KERNEL_VERSION(::tintsort::Isa::kAutoVector, function)
#if TINTSORT_HAVE_AVX2
#define TINTSORT_AVX2_VERSION(function) TINTSORT_KERNEL_VERSION(::tintsort::Isa::kAvx2, function)
#else
#define TINTSORT_AVX2_VERSION(function)
#endif
#if TINTSORT_HAVE_SIMD128
#define TINTSORT_SIMD128_VERSION(function) TINTSORT_KERNEL_VERSION(::tintsort::Isa::kSimd128, function)
#else
#define TINTSORT_SIMD128_VERSION(function)
#endif
