// SPDX-License-Identifier: MIT
// The largest picture the core takes, and with it the programs.
#pragma once

#include <cstdint>

#include "tintsort.h"

namespace tintsort {

// Pixel bytes, 3 x width x height, one call may hold: pixel and byte counts
// are 32-bit signed integers throughout (the quantizers take 3 x count bytes).
constexpr std::int64_t kMaxPixelBytes = TINTSORT_MAX_PIXEL_BYTES;

}  // namespace tintsort
