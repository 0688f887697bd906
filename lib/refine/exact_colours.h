// SPDX-License-Identifier: MIT
// Exact colours: when a picture holds at most the entries asked for, its
// palette is its own colours and every pixel keeps its colour. The rule is
// "Exact colours" in tintsort.h.
#pragma once

#include "pixels/rgb.h"

namespace tintsort {

// The number of distinct colours among `count` pixels (0 for none), written
// to `entries` in order of first appearance, when at most `most` (1 to
// kMaxPaletteEntries); -1, with `entries` untouched, when more.
int ExactColours(const Rgb* pixels, int count, int most, Rgb* entries);

}  // namespace tintsort
