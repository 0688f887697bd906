// SPDX-License-Identifier: MIT
// The quantizer of tintsort-neu: the network, trained on every pixel.
#include "neuquant/network_quantize.h"
#include "palette.h"

namespace tintsort::classic {

void Palette::Build(const Rgb* pixels, int count, Rgb* built) {
    Progress never;
    NetworkQuantize(pixels, count, kMinSampleFactor, kPaletteSize, built, never);
}

}  // namespace tintsort::classic
