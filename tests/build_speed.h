// SPDX-License-Identifier: MIT
// Whether this test build runs slowly (sanitizers, no optimisation): the
// longest tests then take a sample of their inputs.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TINTSORT_SLOW_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TINTSORT_SLOW_SANITIZER) || !defined(NDEBUG)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
