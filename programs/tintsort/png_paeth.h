// SPDX-License-Identifier: MIT
// PNG's Paeth predictor, shared by the filters the program writes and the
// rows it reads back.
#pragma once

#include <cstdlib>

namespace tintsort::program {

inline int Paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

}  // namespace tintsort::program
