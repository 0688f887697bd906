// SPDX-License-Identifier: MIT
#include "pixel_order.h"

namespace tintsort {

void SwapOuterBytesPlain(const unsigned char* from, unsigned char* to, std::int64_t pixels) {
    for (std::int64_t x = 0; x < pixels; ++x) {
        // Byte 0 of the group is written here before the third line reads it, so working in place
        // would lose it.
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
    }
}

void SwapOuterBytes(const unsigned char* from, unsigned char* to, std::int64_t pixels) {
    // Picked once, on the first call; later calls from any thread reuse the pointer.
    static SwapOuterBytesKernel* const swap = FirstUsable(kSwapOuterBytesKernels);
    swap(from, to, pixels);
}

}  // namespace tintsort
