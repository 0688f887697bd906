// SPDX-License-Identifier: MIT
#include "bench_pixels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp/bitmap.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// Ends the process with status 1 when the sample cannot be loaded, so callers use the bitmap
// without a check of their own.
void LoadSample(const char* name, Bitmap& picture) {
    const std::string path = std::string(TINTSORT_SAMPLES) + "/" + name;
    if (!picture.Load(path.c_str())) {
        std::printf("\n");
        std::exit(1);
    }
}

}  // namespace

std::vector<Rgb> ScaledSample(const char* name, int width, int height) {
    Bitmap picture;
    LoadSample(name, picture);
    std::vector<Rgb> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Integer division rounds down, and y < height keeps the row inside the picture: 512 rows
        // scaled to 1600 take row 512 * 1599 / 1600 = 511 for the last one. The product is formed
        // in std::size_t.
        const std::size_t from = std::size_t{picture.height} * static_cast<std::size_t>(y) / static_cast<std::size_t>(height);
        for (int x = 0; x < width; ++x) {
            const std::size_t column = std::size_t{picture.width} * static_cast<std::size_t>(x) / static_cast<std::size_t>(width);
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                picture.pixels[from * picture.width + column];
        }
    }
    return out;
}

const std::vector<Rgb>& BenchPixels() {
    // The lambda runs on the first call only; later calls return the same vector, without loading
    // the file again.
    static const std::vector<Rgb> pixels = [] {
        Bitmap picture;
        LoadSample("astronaut.bmp", picture);
        const std::size_t n = std::size_t{picture.width} * picture.height;
        std::vector<Rgb> out(kBenchPixels);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = picture.pixels[i % n];
        return out;
    }();
    return pixels;
}

void ReportPerPixel(benchmark::State& state, int pixels) {
    const auto rate = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    // The rate is pixels times iterations over time, and kInvert turns it into time over pixels,
    // so each counter reads in seconds.
    state.counters["per_px"] = benchmark::Counter(pixels, rate);
    state.counters["per_MP"] = benchmark::Counter(pixels / 1e6, rate);
}
