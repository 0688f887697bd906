// SPDX-License-Identifier: MIT
// Palette::Quantize of tintsort-oct: the box split, over the splitter's own
// copy of the pixels.
#include <algorithm>
#include <cstring>

#include "box_splitter.h"
#include "palette.h"

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    std::memset(entries, 0, sizeof entries);
    BoxSplitter splitter(kPaletteSize);
    splitter.Split(pixels, count);
    const int filled = std::min({paletteSize, splitter.colorCount, kPaletteSize});
    for (int i = 0; i < filled; ++i) entries[i] = splitter.colors[i];
}
