// SPDX-License-Identifier: MIT
// Whether this test build runs slowly (sanitizers, no optimisation): the
// longest tests then take a sample of their inputs.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TINTSORT_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(TINTSORT_ADDRESS_SANITIZER) || !defined(NDEBUG)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
