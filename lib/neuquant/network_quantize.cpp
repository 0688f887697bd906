// SPDX-License-Identifier: MIT
#include "network_quantize.h"

#include <algorithm>
#include <cstddef>

#include "neural_net.h"

namespace tintsort {

bool NetworkQuantize(const Rgb* pixels, int count, int sampleFactor, int colors, Rgb* palette, Progress& progress) {
    NeuralNet net(colors);
    net.progress = &progress;
    // Training only reads the sample, so the pixels serve as it where they
    // are: a copy would cost 3 bytes per pixel and a pass over them.
    const auto bytes = 3 * static_cast<std::size_t>(std::max(count, 0));
    net.Init(reinterpret_cast<const unsigned char*>(pixels), static_cast<int>(bytes), sampleFactor);
    net.Train();
    if (progress.Stopped()) return false;
    unsigned char table[4 * kMaxPaletteEntries];
    net.ReadColorMap(table);
    for (int i = 0; i < colors; ++i) palette[i] = Rgb{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
    return true;
}

}  // namespace tintsort
