// SPDX-License-Identifier: MIT
// One benchmark per version of a kernel table, named after the version; a
// version this processor does not run is reported as skipped.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "cpu/kernel_table.h"

// Registers run(state, version.function) as `base`/VERSION for every version
// of `table`; returns a value to initialise a static with.
template <typename Function, std::size_t N, typename Run>
bool RegisterVersions(const std::string& base, const tintsort::KernelVersion<Function> (&table)[N], benchmark::TimeUnit unit,
                      Run run) {
    for (const tintsort::KernelVersion<Function>& version : table) {
        benchmark::RegisterBenchmark((base + "/" + version.name).c_str(), [version, run](benchmark::State& state) {
            if (!tintsort::IsaUsable(version.isa)) {
                state.SkipWithError("not available on this CPU");
                return;
            }
            run(state, version.function);
        })->Unit(unit);
    }
    return true;
}
