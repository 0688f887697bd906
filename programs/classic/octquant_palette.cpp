// SPDX-License-Identifier: MIT
// The quantizer of tintsort-oct: the box split.
#include "octquant/box_split_quantize.h"
#include "palette.h"

namespace tintsort::classic {

void Palette::Build(const Rgb* pixels, int count, Rgb* built) {
    Progress never;
    BoxSplitQuantize(pixels, count, kPaletteSize, built, never);
}

}  // namespace tintsort::classic
