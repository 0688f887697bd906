// SPDX-License-Identifier: MIT
// Run-time choice of the vector paths. One x86 binary carries AVX2 functions
// (compiled with a target attribute, not a global flag) and uses them only on
// CPUs that have AVX2, so the same file runs on any x86-64.
//
// TINTSORT_VECTOR=0 (the CMake option of that name set OFF) compiles none of
// the vector paths: every search then runs its plain loop.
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

// WebAssembly SIMD128 is chosen when compiling (-msimd128), not at run time:
// a module holding SIMD128 code does not load where SIMD is missing.
#if TINTSORT_VECTOR && defined(__wasm_simd128__)
#define TINTSORT_HAVE_SIMD128 1
#else
#define TINTSORT_HAVE_SIMD128 0
#endif

// True when the AVX2 paths are compiled in and this CPU can run them.
bool Avx2Usable();

}  // namespace tintsort
