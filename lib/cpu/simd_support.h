// SPDX-License-Identifier: MIT
// The instruction sets a kernel version may need, and whether this build and
// processor run them. An x86 binary carries AVX2 functions (a target
// attribute, not a global flag) and runs them only where the processor has
// AVX2; a WebAssembly module carries SIMD128 code only when built for it, as
// it would not load where SIMD is missing. TINTSORT_VECTOR=0 (the CMake option
// set OFF) leaves every vector version out of the choice: only the plain ones
// run.
#pragma once

namespace tintsort {

#ifndef TINTSORT_VECTOR
#define TINTSORT_VECTOR 1
#endif

#if TINTSORT_VECTOR && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TINTSORT_HAVE_AVX2 1
#define TINTSORT_AVX2 __attribute__((target("avx2")))
#else
#define TINTSORT_HAVE_AVX2 0
#endif

#if TINTSORT_VECTOR && defined(__wasm_simd128__)
#define TINTSORT_HAVE_SIMD128 1
#else
#define TINTSORT_HAVE_SIMD128 0
#endif

enum class Isa {
    kPlain,       // the definition: plain C++, runs everywhere
    kAutoVector,  // plain C++ in the shape compilers vectorise for their baseline
    kAvx2,        // x86 AVX2, chosen at run time
    kSimd128,     // WebAssembly SIMD128, chosen at build time
};

// Whether this build carries `isa` and this processor runs it. The processor
// is asked once, on the first call from any thread.
bool IsaUsable(Isa isa);

}  // namespace tintsort
