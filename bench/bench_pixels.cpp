// SPDX-License-Identifier: MIT
#include "bench_pixels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp/bitmap.h"

using namespace tintsort;

const std::vector<Rgb>& BenchPixels() {
    static const std::vector<Rgb> pixels = [] {
        Bitmap picture;
        const std::string path = std::string(TINTSORT_SAMPLES) + "/astronaut.bmp";
        if (!picture.Load(path.c_str())) {
            std::printf("\n");
            std::exit(1);
        }
        const std::size_t n = std::size_t{picture.width} * picture.height;
        std::vector<Rgb> out(kBenchPixels);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = picture.pixels[i % n];
        return out;
    }();
    return pixels;
}

void ReportPerPixel(benchmark::State& state, int pixels) {
    const auto rate = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["per_px"] = benchmark::Counter(pixels, rate);
    state.counters["per_MP"] = benchmark::Counter(pixels / 1e6, rate);
}
