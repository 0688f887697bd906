// SPDX-License-Identifier: MIT
// Remap: one palette index per pixel of an image, by the nearest rule, with
// or without Floyd-Steinberg diffusion (its exact rule is in tintsort.h).
#pragma once

#include "image_view.h"
#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Writes image.width x image.height indexes, row-major, top row first, for
// `count` entries (1 to kMaxPaletteEntries). False once `progress` asked to
// stop; `indexes` then holds a part of the result.
bool Remap(const ImageView& image, const Rgb* entries, int count, bool diffuse, Progress& progress,
           unsigned char* indexes);

}  // namespace tintsort
