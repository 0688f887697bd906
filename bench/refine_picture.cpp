// SPDX-License-Identifier: MIT
// One picture through exact colours, a quantizer, refinement and the remap,
// for the quality benchmark (bench/quality.py --tool) before the library's
// functions offer them. Writes the mapped picture as a 24-bit BMP and prints
// each step's time to standard error.
//
//   bench_refine_picture IN.bmp OUT.bmp neu|oct PASSES [--nofs] [--no-exact]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "image_view.h"
#include "nearest/remap.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "refine/exact_colours.h"
#include "refine/refine.h"

using namespace tintsort;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_refine_picture IN.bmp OUT.bmp neu|oct PASSES [--nofs] [--no-exact]\n");
        return 2;
    }
    bool diffuse = true, exact = true;
    for (int i = 5; i < argc; ++i) {
        diffuse &= std::strcmp(argv[i], "--nofs") != 0;
        exact &= std::strcmp(argv[i], "--no-exact") != 0;
    }
    Bitmap bitmap;
    if (!bitmap.Load(argv[1])) return 1;
    const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.height);
    const int n = width * height;
    Progress none;
    Rgb entries[kMaxPaletteEntries];

    auto start = std::chrono::steady_clock::now();
    int count = exact ? ExactColours(bitmap.pixels, n, kMaxPaletteEntries, entries) : -1;
    // The picture's own colours need no refinement: every pixel keeps its own.
    const bool own = count > 0;
    if (!own) {
        count = kMaxPaletteEntries;
        if (std::strcmp(argv[3], "oct") == 0) BoxSplitQuantize(bitmap.pixels, n, entries, none);
        else NetworkQuantize(bitmap.pixels, n, 1, entries, none);
    }
    const double quantized = Since(start);
    start = std::chrono::steady_clock::now();
    const int passes = own ? 0 : RefinePalette(bitmap.pixels, n, entries, count, std::stoi(argv[4]), none);
    const double refined = Since(start);

    start = std::chrono::steady_clock::now();
    std::vector<unsigned char> indexes(static_cast<std::size_t>(n));
    const ImageView view{reinterpret_cast<const unsigned char*>(bitmap.pixels), width, height,
                         static_cast<std::ptrdiff_t>(width) * 3, TINTSORT_LAYOUT_RGB};
    Remap(view, entries, count, diffuse, none, indexes.data());
    const double remapped = Since(start);
    for (int i = 0; i < n; ++i) bitmap.pixels[i] = entries[indexes[static_cast<std::size_t>(i)]];
    std::fprintf(stderr, "%d entries; quantize %.3f s, refine %.3f s (%d passes), remap %.3f s\n", count, quantized,
                 refined, passes, remapped);
    return bitmap.Save(argv[2]) ? 0 : 1;
}
