// The whole run: load the picture, build its palette, save the palette, map
// every pixel to its nearest entry and save the mapped picture.
//
// TINTSORT_LABEL names the quantizer this program is linked with; it appears in
// the banner and in both output file names.
#include <cstdio>
#include <new>

#include "bitmap.h"
#include "nearest_search.h"
#include "palette.h"

#ifndef TINTSORT_LABEL
#error "TINTSORT_LABEL must name the quantizer, e.g. \"OctQuant\""
#endif

namespace {

constexpr const char* kBanner = "Color quantization using " TINTSORT_LABEL "...\n";
constexpr const char* kPaletteFile = "!" TINTSORT_LABEL "!.act";
constexpr const char* kPictureFile = "!" TINTSORT_LABEL "!.bmp";

// Exit status: 0 only when both output files were written completely.
int Run(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Usage: Tintsort <filename.bmp>\n");
        return 1;
    }
    const char* path = argv[1];
    std::printf("Loading bitmap...\n");
    Bitmap source;
    if (!source.Load(path)) {
        std::printf("Cannot open file: %s\n", path);
        return 1;
    }
    const std::uint32_t width = source.width;
    const std::uint32_t height = source.height;
    const int count = static_cast<int>(width * height);  // the loader keeps 3 x count in range

    std::printf("%s", kBanner);
    Palette palette;
    palette.Quantize(source.pixels, count, kPaletteSize);
    bool written = palette.Save(kPaletteFile);
    std::printf("Produce output file...\n");

    Bitmap target;
    target.pixels = new Rgb[static_cast<std::size_t>(count)];
    target.width = width;
    target.height = height;
    // Row-major order, one flat pass: a zero-width picture costs nothing
    // whatever its height.
    NearestSearch(palette).Map(source.pixels, count, target.pixels);
    written = target.Save(kPictureFile) && written;
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory!\n");
        return 1;
    }
}
