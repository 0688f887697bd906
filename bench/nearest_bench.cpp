// SPDX-License-Identifier: MIT
// NearestSearch per pixel for each version of its block kernel, against a
// palette of colours taken from the picture itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pixels.h"
#include "bench_versions.h"
#include "nearest/kernels/nearest_search.h"

using namespace tintsort;

namespace {

// Pixels per iteration: enough to hide the per-call set-up.
constexpr int kSearchPixels = 1 << 16;

void NearestSearchRun(benchmark::State& state, NearestBlockKernel* kernel) {
    const std::vector<Rgb>& pixels = BenchPixels();
    Rgb palette[kMaxPaletteEntries];
    for (int i = 0; i < kMaxPaletteEntries; ++i) palette[i] = pixels[static_cast<std::size_t>(i) * 4093 % pixels.size()];
    const NearestSearch search(palette, kMaxPaletteEntries, kernel);
    std::vector<unsigned char> indexes(kSearchPixels);
    for (auto _ : state) {
        search.FindNearest(pixels.data(), kSearchPixels, indexes.data());
        benchmark::DoNotOptimize(indexes.data());
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state, kSearchPixels);
}

const bool kRegistered = RegisterVersions("BM_NearestSearch", kNearestBlockKernels, benchmark::kMicrosecond, NearestSearchRun);

}  // namespace
