// SPDX-License-Identifier: MIT
// Palette::Quantize of tintsort-neu: a 256-neuron network trained on the
// pixels; the neurons in order become the palette.
#include <algorithm>
#include <cstring>

#include "neural_net.h"
#include "palette.h"

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    std::memset(entries, 0, sizeof entries);
    NeuralNet net(kPaletteSize);
    // Training only reads the sample, so the pixels serve as it where they
    // are: a copy would cost 3 bytes per pixel and a pass over them.
    const auto bytes = 3 * static_cast<std::size_t>(std::max(count, 0));
    net.Init(reinterpret_cast<const unsigned char*>(pixels), static_cast<int>(bytes), 1);
    net.Train();
    unsigned char table[4 * kPaletteSize];
    net.ReadColorMap(table);
    const int filled = std::min(paletteSize, kPaletteSize);
    for (int i = 0; i < filled; ++i) {
        entries[i] = Rgb{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
    }
}
