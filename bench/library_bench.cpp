// SPDX-License-Identifier: MIT
// The library's calls against the core steps the programs run, on a
// 2560 x 1600 photograph: quantize with each method, the exhaustive remap,
// and the remap with diffusion.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pixels.h"
#include "nearest/kernels/nearest_search.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "tintsort.h"

using namespace tintsort;

namespace {

// The product is 4,096,000, which fits the int that the quantizers and the counters take.
constexpr int kWidth = 2560;
constexpr int kHeight = 1600;
constexpr int kPixels = kWidth * kHeight;

// Loaded and scaled on the first call, then kept until the process ends, so the pointer that
// Image() hands out stays valid.
const std::vector<Rgb>& Picture() {
    static const std::vector<Rgb> pixels = ScaledSample("retina.bmp", kWidth, kHeight);
    return pixels;
}

// The rows are packed, so the stride is 3 * 2560 = 7680 bytes with no padding.
tintsort_image Image() { return {Picture().data(), kWidth, kHeight, 3 * kWidth, TINTSORT_LAYOUT_RGB}; }

// The palette a method builds for the picture, for the remaps.
const std::vector<std::uint8_t>& PaletteOf(tintsort_method method) {
    // The method's numeric value is the index, so it has to be 0 or 1. An empty vector marks a
    // palette not built yet; each is built once and shared by the remap benchmarks.
    static std::vector<std::uint8_t> palettes[2];
    std::vector<std::uint8_t>& palette = palettes[method];
    if (palette.empty()) {
        palette.resize(TINTSORT_PALETTE_BYTES);
        const tintsort_image image = Image();
        tintsort_quantize(&image, 1, method, nullptr, palette.data());
    }
    return palette;
}

// The method arrives as the benchmark's first argument. Both branches fill the same local palette
// from the same pixels, so the two methods' figures can be compared directly.
void BM_ProgramStepQuantize(benchmark::State& state) {
    const auto method = static_cast<tintsort_method>(state.range(0));
    Rgb palette[kMaxPaletteEntries];
    Progress never;
    for (auto _ : state) {
        if (method == TINTSORT_METHOD_BOX_SPLIT) {
            BoxSplitQuantize(Picture().data(), kPixels, kMaxPaletteEntries, palette, never);
        } else {
            NetworkQuantize(Picture().data(), kPixels, kMinSampleFactor, kMaxPaletteEntries, palette, never);
        }
        benchmark::DoNotOptimize(palette);
    }
    ReportPerPixel(state, kPixels);
}

// Takes the same picture and method arguments as BM_ProgramStepQuantize, so the difference between
// the two is the cost of going through the library's call.
void BM_LibraryQuantize(benchmark::State& state) {
    const auto method = static_cast<tintsort_method>(state.range(0));
    const tintsort_image image = Image();
    std::uint8_t palette[TINTSORT_PALETTE_BYTES];
    for (auto _ : state) {
        tintsort_quantize(&image, 1, method, nullptr, palette);
        benchmark::DoNotOptimize(palette);
    }
    ReportPerPixel(state, kPixels);
}

// The palette and the search are made before the loop, so neither is part of the time. This step
// writes mapped colours, where BM_LibraryRemap writes one index byte per pixel.
void BM_ProgramStepMap(benchmark::State& state) {
    const std::vector<std::uint8_t>& palette = PaletteOf(static_cast<tintsort_method>(state.range(0)));
    const NearestSearch search(reinterpret_cast<const Rgb*>(palette.data()), kMaxPaletteEntries);
    std::vector<Rgb> mapped(kPixels);
    for (auto _ : state) {
        search.Map(Picture().data(), kPixels, mapped.data());
        benchmark::DoNotOptimize(mapped.data());
    }
    ReportPerPixel(state, kPixels);
}

// Argument 0 is the method that built the palette and argument 1 the dither, in the order
// ArgsProduct lists them below.
void BM_LibraryRemap(benchmark::State& state) {
    const std::vector<std::uint8_t>& palette = PaletteOf(static_cast<tintsort_method>(state.range(0)));
    const auto dither = static_cast<tintsort_dither>(state.range(1));
    const tintsort_image image = Image();
    std::vector<std::uint8_t> indexes(kPixels);
    for (auto _ : state) {
        tintsort_remap(&image, palette.data(), TINTSORT_PALETTE_SIZE, dither, nullptr, indexes.data());
        benchmark::DoNotOptimize(indexes.data());
    }
    ReportPerPixel(state, kPixels);
}

// Medians of 10 runs, as the library's figures are stated.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ProgramStepQuantize)->Apply(Configure)->ArgName("method")->Arg(TINTSORT_METHOD_BOX_SPLIT)->Arg(TINTSORT_METHOD_NETWORK);
BENCHMARK(BM_LibraryQuantize)->Apply(Configure)->ArgName("method")->Arg(TINTSORT_METHOD_BOX_SPLIT)->Arg(TINTSORT_METHOD_NETWORK);
BENCHMARK(BM_ProgramStepMap)->Apply(Configure)->ArgName("method")->Arg(TINTSORT_METHOD_BOX_SPLIT)->Arg(TINTSORT_METHOD_NETWORK);
// Two methods times two dithers register four benchmarks. The names label the arguments by
// position, so both lists must keep the order BM_LibraryRemap reads.
BENCHMARK(BM_LibraryRemap)
    ->Apply(Configure)
    ->ArgNames({"method", "dither"})
    ->ArgsProduct({{TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}, {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG}});

}  // namespace
