// SPDX-License-Identifier: MIT
// Training the network on a megapixel photograph with each training pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_pixels.h"
#include "bench_versions.h"
#include "neuquant/neural_net.h"
#include "palette.h"

using namespace tintsort;
using namespace tintsort::classic;

namespace {

// Training changes the network, so each iteration starts from a new one, and the time includes its
// construction and Init. Init is given the length in bytes, three per pixel.
void TrainRun(benchmark::State& state, TrainingPass* pass) {
    const std::vector<Rgb>& pixels = BenchPixels();
    for (auto _ : state) {
        NeuralNet net(kPaletteSize);
        net.Init(reinterpret_cast<const unsigned char*>(pixels.data()), 3 * kBenchPixels, 1);
        pass(net);
        benchmark::DoNotOptimize(net.neurons);
    }
    ReportPerPixel(state, kBenchPixels);
}

// The value is unused; initialising it registers the benchmarks.
const bool kRegistered = RegisterVersions("BM_Train", kTrainingPasses, benchmark::kMillisecond, TrainRun);

}  // namespace
