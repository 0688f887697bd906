// SPDX-License-Identifier: MIT
// Benchmark inputs: a photograph from samples/ repeated to a megapixel, and
// the counters that report time per pixel and per megapixel.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "pixels/rgb.h"

using namespace tintsort;

constexpr int kBenchPixels = 1 << 20;

// astronaut.bmp, tiled row after row to kBenchPixels pixels.
const std::vector<Rgb>& BenchPixels();

// A photograph from samples/ scaled to width x height by nearest neighbour,
// top row first.
std::vector<Rgb> ScaledSample(const char* name, int width, int height);

// Seconds per pixel and per megapixel for `pixels` handled in each iteration.
void ReportPerPixel(benchmark::State& state, int pixels);
