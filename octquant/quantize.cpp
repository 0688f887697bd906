// Palette::Quantize of tintsort-oct: the box split over a private copy.
#include <algorithm>
#include <cstring>
#include <memory>

#include "box_splitter.h"
#include "huge_pages.h"
#include "palette.h"

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    std::memset(entries, 0, sizeof entries);
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    std::unique_ptr<Rgb[]> copy(new Rgb[std::max<std::size_t>(n, 1)]);
    AdviseHugePages(copy.get(), n * sizeof(Rgb));
    if (n > 0) std::memcpy(copy.get(), pixels, n * sizeof(Rgb));
    BoxSplitter splitter(kPaletteSize, count);
    splitter.Split(copy.get(), count);
    const int filled = std::min({paletteSize, splitter.colorCount, kPaletteSize});
    for (int i = 0; i < filled; ++i) entries[i] = splitter.colors[i];
}
