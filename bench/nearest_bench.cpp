// SPDX-License-Identifier: MIT
// NearestSearch per pixel for each method, against a palette of colours
// taken from the picture itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pixels.h"
#include "nearest/nearest_search.h"

using namespace tintsort;

namespace {

// Pixels per iteration: enough to hide the per-call set-up.
constexpr int kSearchPixels = 1 << 16;

void BM_NearestSearch(benchmark::State& state) {
    const auto method = static_cast<NearestSearch::Method>(state.range(0));
    if (!NearestSearch::Available(method)) {
        state.SkipWithError("method not available in this build or on this CPU");
        return;
    }
    const std::vector<Rgb>& pixels = BenchPixels();
    Rgb palette[kMaxPaletteEntries];
    for (int i = 0; i < kMaxPaletteEntries; ++i) palette[i] = pixels[static_cast<std::size_t>(i) * 4093 % pixels.size()];
    const NearestSearch search(palette, kMaxPaletteEntries, method);
    std::vector<unsigned char> indexes(kSearchPixels);
    for (auto _ : state) {
        search.FindNearest(pixels.data(), kSearchPixels, indexes.data());
        benchmark::DoNotOptimize(indexes.data());
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state, kSearchPixels);
}
BENCHMARK(BM_NearestSearch)
    ->ArgName("method")
    ->Arg(static_cast<int>(NearestSearch::Method::kPlain))
    ->Arg(static_cast<int>(NearestSearch::Method::kPortable))
    ->Arg(static_cast<int>(NearestSearch::Method::kAvx2))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
