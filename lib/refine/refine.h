// SPDX-License-Identifier: MIT
// Refinement: passes that move each palette entry to the mean of the pixels
// nearest to it, after either quantizer, and some entries to the cells of
// most error; the palette of least error is kept. The rule is "Refinement"
// in tintsort.h.
#pragma once

#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Result of RefinePalette when `progress` asked to stop.
constexpr int kRefineStopped = -1;

// Refines `count` entries (1 to kMaxPaletteEntries) of `entries` over `pixels`
// pixels (none: nothing changes), at most `passes` passes. The passes run, or
// kRefineStopped, with `entries` holding those of the last complete pass.
// Each pass on `threads` threads (1 or more) with the same result.
int RefinePalette(const Rgb* pixels, int pixelCount, Rgb* entries, int count, int passes, Progress& progress,
                  int threads = 1);

}  // namespace tintsort
