// SPDX-License-Identifier: MIT
// Exact colours: when a picture holds at most the entries asked for, its
// palette is its own colours and every pixel keeps its colour.
//
//   The distinct colours of the pixels in the order of their first
//   appearance (pixels in sequence order: images in the order given, rows top
//   to bottom, each left to right), when there are at most N of them (N, 1 to
//   256, the palette size asked); the palette is then exactly these entries.
//   No two entries are equal and each pixel's nearest entry is its own colour
//   at distance 0, so every pixel keeps its colour; with Floyd-Steinberg each
//   error is 0 and nothing is diffused. With more than N colours the
//   quantizer runs.
#pragma once

#include "pixels/rgb.h"

namespace tintsort {

// The number of distinct colours among `count` pixels (0 for none), written
// to `entries` in order of first appearance, when at most `most` (1 to
// kMaxPaletteEntries); -1, with `entries` untouched, when more.
int ExactColours(const Rgb* pixels, int count, int most, Rgb* entries);

}  // namespace tintsort
