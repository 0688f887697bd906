// SPDX-License-Identifier: MIT
// The linked quantizer's Palette::Quantize over a megapixel photograph.
#include <benchmark/benchmark.h>

#include "bench_pixels.h"
#include "palette.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

// The palette object and the sample are set up before the loop, so only Quantize is timed; the
// same object is reused by every iteration.
void BM_Quantize(benchmark::State& state) {
    const std::vector<Rgb>& pixels = BenchPixels();
    Palette palette;
    for (auto _ : state) {
        palette.Quantize(pixels.data(), kBenchPixels, kPaletteSize);
        benchmark::DoNotOptimize(palette.entries);
    }
    ReportPerPixel(state, kBenchPixels);
}
BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond);

}  // namespace
