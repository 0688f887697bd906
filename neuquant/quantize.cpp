// Palette::Quantize of tintsort-neu: a 256-neuron network trained on a copy of
// the pixels; the neurons in order become the palette.
#include <algorithm>
#include <cstring>
#include <memory>

#include "huge_pages.h"
#include "neural_net.h"
#include "palette.h"

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    std::memset(entries, 0, sizeof entries);
    NeuralNet net(kPaletteSize);
    const auto bytes = 3 * static_cast<std::size_t>(std::max(count, 0));
    std::unique_ptr<unsigned char[]> copy(new unsigned char[std::max<std::size_t>(bytes, 1)]);
    AdviseHugePages(copy.get(), bytes);
    if (bytes > 0) std::memcpy(copy.get(), pixels, bytes);
    net.Init(copy.get(), static_cast<int>(bytes), 1);
    net.Train();
    unsigned char table[4 * kPaletteSize];
    net.ReadColorMap(table);
    const int filled = std::min(paletteSize, kPaletteSize);
    for (int i = 0; i < filled; ++i) {
        entries[i] = Rgb{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
    }
}
