// SPDX-License-Identifier: MIT
// Training the network on a megapixel photograph with each competition.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pixels.h"
#include "neuquant/neural_net.h"
#include "palette.h"

using namespace tintsort;

namespace {

void BM_Train(benchmark::State& state) {
    const auto competition = static_cast<NeuralNet::Competition>(state.range(0));
    if (competition == NeuralNet::Competition::kAvx2 && NeuralNet::FastestCompetition() != competition) {
        state.SkipWithError("AVX2 not available in this build or on this CPU");
        return;
    }
    const std::vector<Rgb>& pixels = BenchPixels();
    for (auto _ : state) {
        NeuralNet net(kPaletteSize, competition);
        net.Init(reinterpret_cast<const unsigned char*>(pixels.data()), 3 * kBenchPixels, 1);
        net.Train();
        benchmark::DoNotOptimize(net.neurons);
    }
    ReportPerPixel(state, kBenchPixels);
}
BENCHMARK(BM_Train)
    ->ArgName("competition")
    ->Arg(static_cast<int>(NeuralNet::Competition::kPlain))
    ->Arg(static_cast<int>(NeuralNet::Competition::kAvx2))
    ->Unit(benchmark::kMillisecond);

}  // namespace
