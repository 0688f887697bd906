// SPDX-License-Identifier: MIT
#include "pipeline.h"

#include <cstdio>
#include <new>

#include "bmp/bitmap.h"
#include "pixels/huge_pages.h"
#include "nearest/kernels/nearest_search.h"
#include "palette.h"

namespace tintsort::classic {

namespace {

// Carries one picture from input path to exit status, with both bitmaps and the palette local to
// Run. The palette has to be filled before it is saved or given to the search. A failed load ends
// the run at once, while a failed palette save only lowers the final status.
int Run(const char* path, const RunNames& names) {
    std::fputs(kLoading, stdout);
    bmp::Bitmap source;
    if (!source.Load(path)) {
        // Load leaves its own message without a line break, so this text continues that line.
        std::printf(kCannotOpen, path);
        return 1;
    }
    const std::uint32_t width = source.width;
    const std::uint32_t height = source.height;
    const int count = static_cast<int>(width * height);  // the loader keeps 3 x count in range

    std::fputs(names.banner.c_str(), stdout);
    Palette palette;
    palette.Quantize(source.pixels, count, kPaletteSize);
    bool written = palette.Save(names.paletteFile.c_str());
    std::fputs(kProducing, stdout);

    bmp::Bitmap target;
    target.pixels = new Rgb[static_cast<std::size_t>(count)];
    AdviseHugePages(target.pixels, static_cast<std::size_t>(count) * sizeof(Rgb));
    target.width = width;
    target.height = height;
    // Row-major order, one flat pass: a zero-width picture costs nothing
    // whatever its height.
    NearestSearch(palette.entries, kPaletteSize).Map(source.pixels, count, target.pixels);
    // Save stands left of && so that the picture is written even when the palette file failed.
    written = target.Save(names.pictureFile.c_str()) && written;
    return written ? 0 : 1;
}

}  // namespace

int QuantizeFile(const char* path, const RunNames& names) {
    try {
        return Run(path, names);
    } catch (const std::bad_alloc&) {
        std::fputs(kNotEnoughMemory, stdout);
        return 1;
    }
}

}  // namespace tintsort::classic
