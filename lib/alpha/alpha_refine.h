// SPDX-License-Identifier: MIT
// Exact colours and refinement of pictures with alpha (tintsort.h, Exact
// colours and Refinement): a picture's own colours with their alphas, and
// translucent entries moved to the premultiplied means of their pixels.
#pragma once

#include "alpha_rule.h"
#include "progress.h"
#include "refine/refine.h"

namespace tintsort {

// The number of distinct colours of `count` pixels, colour and alpha apart
// (those under alpha 0 one colour, 0,0,0,0, written first), the others in
// order of first appearance, when at most `most`; -1, with `entries`
// untouched, when more.
int AlphaExactColours(const Rgb* colours, const unsigned char* alphas, int count, int most, Rgba* entries);

// Refines `count` translucent entries (1 to kMaxPaletteEntries) over
// `pixelCount` translucent pixels, colour and alpha apart, at most `passes`
// passes. The passes run, or kRefineStopped once `progress` asked to stop,
// `entries` then those of the last complete pass.
int RefineTranslucent(const Rgb* colours, const unsigned char* alphas, int pixelCount, Rgba* entries, int count,
                      int passes, Progress& progress);

}  // namespace tintsort
