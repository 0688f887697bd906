// SPDX-License-Identifier: MIT
#include "progress_line.h"

#include <cstdio>

namespace tintsort::program {

namespace {

// Too little done to tell the time left from it.
constexpr double kMinFractionForEstimate = 0.01;
constexpr long kSecondsPerMinute = 60;

}  // namespace

ProgressLine::ProgressLine(std::size_t files, int workers)
    : total(files), workerCount(static_cast<std::size_t>(workers)), slots(std::make_unique<Fraction[]>(workerCount)) {}

void ProgressLine::FileDone(int worker) {
    Slot(worker).store(0.0, std::memory_order_relaxed);
    ++done;
}

std::string ProgressLine::Text() const {
    const std::size_t finished = done.load();
    double work = static_cast<double>(finished);
    for (std::size_t w = 0; w < workerCount; ++w) work += slots[w].load(std::memory_order_relaxed);
    char line[128];
    int length = std::snprintf(line, sizeof line, "tintsort: %zu of %zu files", finished, total);
    const double fraction = work / static_cast<double>(total);
    if (fraction >= kMinFractionForEstimate && finished < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto left = static_cast<long>(elapsed * (1 - fraction) / fraction + 0.5);
        std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), ", %ld:%02ld left",
                      left / kSecondsPerMinute, left % kSecondsPerMinute);
    }
    return line;
}

}  // namespace tintsort::program
