// SPDX-License-Identifier: MIT
#include "palette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tintsort {

bool Palette::Save(const char* path) const {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::printf("Cannot create pal file!");
        return false;
    }
    unsigned char table[3 * kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        table[3 * i] = entries[i].red;
        table[3 * i + 1] = entries[i].green;
        table[3 * i + 2] = entries[i].blue;
    }
    bool ok = std::fwrite(table, 1, sizeof table, out) == sizeof table;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf("Cannot write pal file!");
    return ok;
}

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    Rgb built[kPaletteSize];
    Build(pixels, count, built);
    std::memset(entries, 0, sizeof entries);
    std::copy(built, built + std::clamp(paletteSize, 0, kPaletteSize), entries);
}

int Palette::FindNearest(const Rgb& pixel) const { return NearestPlain(entries, kPaletteSize, pixel); }

}  // namespace tintsort
