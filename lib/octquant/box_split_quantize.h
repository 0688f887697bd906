// SPDX-License-Identifier: MIT
// The box-split palette of a pixel sequence.
#pragma once

#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Fills `colors` entries of `palette` (1 to kMaxPaletteEntries) from `count`
// pixels, which it only reads. False, with `palette` unchanged, when
// `progress` asked to stop. `threads`: as BoxSplitter's, the same palette
// for every count.
bool BoxSplitQuantize(const Rgb* pixels, int count, int colors, Rgb* palette, Progress& progress, int threads = 1);

}  // namespace tintsort
