// SPDX-License-Identifier: MIT
// One picture through exact colours, a quantizer, refinement and the remap,
// for the quality benchmark (bench/quality.py --tool) before the library's
// functions offer them. Writes the mapped picture as a 24-bit BMP and prints
// each step's time to standard error.
//
//   bench_refine_picture IN.bmp OUT.bmp neu|oct|best PASSES [--nofs] [--no-exact] [--colors N]
//
// best refines both quantizers' palettes and keeps the one whose remap
// without diffusion has the smaller total squared error (the network's when
// equal). N is the palette's size (default 256).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "image_view.h"
#include "nearest/nearest_rule.h"
#include "nearest/remap/remap.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "refine/exact_colours.h"
#include "refine/refine.h"

using namespace tintsort;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The quantizer's palette refined; the passes run.
int RefinedPalette(const Rgb* pixels, int n, bool boxSplit, int colors, int passes, Rgb* entries) {
    Progress none;
    if (boxSplit) BoxSplitQuantize(pixels, n, colors, entries, none);
    else NetworkQuantize(pixels, n, 1, colors, entries, none);
    return RefinePalette(pixels, n, entries, colors, passes, none);
}

std::int64_t SquaredError(const ImageView& view, const Rgb* entries, int colors) {
    std::vector<unsigned char> indexes(static_cast<std::size_t>(view.PixelCount()));
    Progress none;
    Remap(view, entries, colors, TINTSORT_DITHER_NONE, none, indexes.data());
    const auto* pixels = reinterpret_cast<const Rgb*>(view.pixels);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) sum += SquaredDistance(pixels[i], entries[indexes[i]]);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_refine_picture IN.bmp OUT.bmp neu|oct|best PASSES [--nofs] [--no-exact] [--colors N]\n");
        return 2;
    }
    bool diffuse = true, exact = true;
    int colors = kMaxPaletteEntries;
    for (int i = 5; i < argc; ++i) {
        diffuse &= std::strcmp(argv[i], "--nofs") != 0;
        exact &= std::strcmp(argv[i], "--no-exact") != 0;
        if (std::strcmp(argv[i], "--colors") == 0 && i + 1 < argc) colors = std::clamp(std::stoi(argv[++i]), 1, kMaxPaletteEntries);
    }
    bmp::Bitmap bitmap;
    if (!bitmap.Load(argv[1])) return 1;
    const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.height);
    const int n = width * height;
    Progress none;
    Rgb entries[kMaxPaletteEntries];

    const ImageView view{reinterpret_cast<const unsigned char*>(bitmap.pixels), width, height,
                         static_cast<std::ptrdiff_t>(width) * 3, TINTSORT_LAYOUT_RGB};
    const std::string method = argv[3];
    const int most = std::stoi(argv[4]);
    auto start = std::chrono::steady_clock::now();
    int count = exact ? ExactColours(bitmap.pixels, n, colors, entries) : -1;
    // The picture's own colours need no refinement: every pixel keeps its own.
    int passes = 0;
    if (count <= 0) {
        count = colors;
        passes = RefinedPalette(bitmap.pixels, n, method == "oct", colors, most, entries);
        if (method == "best") {
            Rgb boxSplit[kMaxPaletteEntries];
            passes += RefinedPalette(bitmap.pixels, n, true, colors, most, boxSplit);
            if (SquaredError(view, boxSplit, count) < SquaredError(view, entries, count)) std::copy(boxSplit, boxSplit + count, entries);
        }
    }
    const double refined = Since(start);

    start = std::chrono::steady_clock::now();
    std::vector<unsigned char> indexes(static_cast<std::size_t>(n));
    Remap(view, entries, count, diffuse ? TINTSORT_DITHER_FLOYD_STEINBERG : TINTSORT_DITHER_NONE, none, indexes.data());
    const double remapped = Since(start);
    for (int i = 0; i < n; ++i) bitmap.pixels[i] = entries[indexes[static_cast<std::size_t>(i)]];
    std::fprintf(stderr, "%d entries; palette %.3f s (%d passes), remap %.3f s\n", count, refined, passes, remapped);
    return bitmap.Save(argv[2]) ? 0 : 1;
}
