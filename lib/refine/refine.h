// SPDX-License-Identifier: MIT
// Refinement: passes that move each palette entry to the mean of the pixels
// nearest to it, after either quantizer.
//
//   Refinement of `count` entries (1 to 256) over the pixels, at most P
//   passes. A pass:
//   1. Each pixel's nearest entry by the nearest rule (least dr^2 + dg^2 +
//      db^2; among equally near entries the highest index) in the palette as
//      the pass begins, and d, that squared distance.
//   2. Each entry j that c > 0 pixels chose: per channel the sum S of those
//      pixels' values (64-bit), and the channel becomes (2S + c) / (2c) in
//      integer division: the mean, rounded to the nearest, halves up.
//   3. The entries no pixel chose, in increasing index order, take the
//      colours of the worst-served pixels: the pixels in decreasing d, equal
//      d in sequence order, a colour only once (a pixel whose colour an
//      earlier one in this order had is skipped), never a pixel with d = 0.
//      When those run out, the remaining unchosen entries keep their colour.
//   Passes stop after P, or after a pass that changed no entry.
#pragma once

#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Result of RefinePalette when `progress` asked to stop.
constexpr int kRefineStopped = -1;

// Refines `count` entries (1 to kMaxPaletteEntries) of `entries` over `pixels`
// pixels (none: nothing changes), at most `passes` passes. The passes run, or
// kRefineStopped, with `entries` holding those of the last complete pass.
int RefinePalette(const Rgb* pixels, int pixelCount, Rgb* entries, int count, int passes, Progress& progress);

}  // namespace tintsort
