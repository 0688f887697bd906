// SPDX-License-Identifier: MIT
// Remap of pictures with alpha or palettes with translucent or transparent
// entries (tintsort.h, Transparency): each pixel within its class, opaque
// ones through the grid of the opaque entries, translucent ones by the
// exhaustive search of D, diffusion kept within a class.
#pragma once

#include "alpha_rule.h"
#include "image_view.h"
#include "progress.h"

namespace tintsort {

// Writes image.width x image.height indexes of `count` entries (1 to
// kMaxPaletteEntries), `dither` a tintsort_dither. False once `progress`
// asked to stop; `indexes` then holds a part of the result. Pictures whose
// every pixel is opaque take `threads` threads, the others one.
bool AlphaRemap(const ImageView& image, const Rgba* entries, int count, tintsort_dither dither, Progress& progress,
                unsigned char* indexes, int threads = 1);

}  // namespace tintsort
