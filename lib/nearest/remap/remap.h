// SPDX-License-Identifier: MIT
// Remap: one palette index per pixel of an image, by the nearest rule, with
// without diffusion, with Floyd-Steinberg or with damped diffusion (their
// exact rules are in tintsort.h).
#pragma once

#include "image_view.h"
#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Writes image.width x image.height indexes, row-major, top row first, for
// `count` entries (1 to kMaxPaletteEntries), `dither` a tintsort_dither.
// False once `progress` asked to stop; `indexes` then holds a part of the
// result. On `threads` threads (1 or more) with the same bytes.
bool Remap(const ImageView& image, const Rgb* entries, int count, tintsort_dither dither, Progress& progress,
           unsigned char* indexes, int threads = 1);

// For tests: called on a diffusion group's thread when the group of rows
// begins (mapped false) and once its rows are mapped (true), when diffusion
// runs on several threads; null for none.
using DiffusionGroupHook = void(int group, bool mapped);
void SetDiffusionGroupHookForTesting(DiffusionGroupHook* hook);

}  // namespace tintsort
