// SPDX-License-Identifier: MIT
#include "palette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "texts.h"

namespace tintsort::classic {

bool Palette::Save(const char* path) const {
    unsigned char table[3 * kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        table[3 * i] = entries[i].red;
        table[3 * i + 1] = entries[i].green;
        table[3 * i + 2] = entries[i].blue;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::fputs(kCannotCreatePalette, stdout);
        return false;
    }
    // The table goes out in one piece; unbuffered, the stream allocates no
    // buffer of its own once the file is emptied.
    std::setvbuf(out, nullptr, _IONBF, 0);
    bool ok = std::fwrite(table, 1, sizeof table, out) == sizeof table;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::fputs(kCannotWritePalette, stdout);
    return ok;
}

void Palette::Quantize(const Rgb* pixels, int count, int paletteSize) {
    Rgb built[kPaletteSize];
    Build(pixels, count, built);
    std::memset(entries, 0, sizeof entries);
    std::copy(built, built + std::clamp(paletteSize, 0, kPaletteSize), entries);
}

int Palette::FindNearest(const Rgb& pixel) const { return NearestPlain(entries, kPaletteSize, pixel); }

}  // namespace tintsort::classic
