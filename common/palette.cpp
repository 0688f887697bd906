#include "palette.h"

#include <cstdio>

bool Palette::Save(const char* path) const {
    unsigned char table[3 * kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        table[3 * i] = entries[i].red;
        table[3 * i + 1] = entries[i].green;
        table[3 * i + 2] = entries[i].blue;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::printf("Cannot create pal file!");
        return false;
    }
    // The table goes out in one piece; unbuffered, the stream allocates no
    // buffer of its own once the file is emptied.
    std::setvbuf(out, nullptr, _IONBF, 0);
    bool ok = std::fwrite(table, 1, sizeof table, out) == sizeof table;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf("Cannot write pal file!");
    return ok;
}

int Palette::FindNearest(const Rgb& pixel) const {
    // Larger than the greatest possible distance, 3 x 255^2, so entry 0 always
    // replaces it.
    int bestDistance = 0x30000;
    int bestIndex = 0;
    for (int i = 0; i < kPaletteSize; ++i) {
        const int dr = pixel.red - entries[i].red;
        const int dg = pixel.green - entries[i].green;
        const int db = pixel.blue - entries[i].blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance <= bestDistance) {
            bestDistance = distance;
            bestIndex = i;
        }
    }
    return bestIndex;
}
