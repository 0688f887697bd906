// SPDX-License-Identifier: MIT
// The palette of pixels with alpha (tintsort.h, Palettes of pictures with
// alpha): the transparent entry, translucent entries from a box split over
// premultiplied colour and alpha, opaque entries from the method.
#pragma once

#include "alpha_rule.h"
#include "progress.h"
#include "tintsort.h"

namespace tintsort {

// Fills `colors` entries of `palette` (2 to kMaxPaletteEntries) from `count`
// pixels, colour and alpha apart, some of which are not opaque, then refines
// them with at most `refinePasses` passes (0: none). False, with `palette`
// unchanged, when `progress` asked to stop.
bool AlphaQuantize(const Rgb* colours, const unsigned char* alphas, int count, tintsort_method method,
                   int sampleFactor, int colors, int refinePasses, Rgba* palette, Progress& progress);

}  // namespace tintsort
