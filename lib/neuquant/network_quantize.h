// SPDX-License-Identifier: MIT
// The network palette of a pixel sequence.
#pragma once

#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Sampling factors the schedule's formulas hold for: 1 trains on every pixel.
constexpr int kMinSampleFactor = 1;
constexpr int kMaxSampleFactor = 30;

// Fills `colors` entries of `palette` (1 to kMaxPaletteEntries), one per
// neuron, from `count` pixels, which it only reads, training on every
// `sampleFactor`-th sample. False, with `palette` unchanged, when `progress`
// asked to stop.
bool NetworkQuantize(const Rgb* pixels, int count, int sampleFactor, int colors, Rgb* palette, Progress& progress);

}  // namespace tintsort
