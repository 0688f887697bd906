// SPDX-License-Identifier: MIT
#include "diffusion.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tintsort {

Diffusion::Diffusion(const Rgb* entries, int count, int rowWidth, std::int64_t pixels, bool damped,
                     DiffuseRowsKernel* chosen)
    : colours(entries, count), search(entries, count, pixels),
      kernel(chosen != nullptr ? chosen : damped ? FirstUsable(kDampedRowsKernels) : FirstUsable(kDiffuseRowsKernels)),
      width(rowWidth),
      rowsAtOnce(rowWidth <= kMaxGroupedWidth ? kMaxDiffusionRows : 1),
      errors(new std::int16_t[static_cast<std::size_t>(rowsAtOnce + 1) * ErrorRowLanes()]()), errorRows{} {
    for (int r = 0; r <= rowsAtOnce; ++r) errorRows[r] = errors.get() + static_cast<std::size_t>(r) * ErrorRowLanes();
    // With a grid the search finds the sources' entries too, and the mapper
    // is the exhaustive search for what the grid leaves once given up: one
    // grid's lists and blocks to build and to keep in the caches, not two.
    if (damped) sources.emplace(entries, count, search.UsesGrid() ? 0 : pixels);
}

void WavefrontLink::Await(int pixels) const {
    // The row above runs at the same pace, so a wait is short as a rule: a
    // spin of some microseconds, then the core is given up in short sleeps
    // (polled, so that a Publish costs a store and no wake-up call).
    constexpr int kSpins = 4096;
    const std::int64_t wanted = aboveBase + pixels;
    for (int spins = 0; above->load(std::memory_order_acquire) < wanted; ++spins) {
        if (spins < kSpins) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
}

void WavefrontLink::Publish(int pixels) const { below->store(belowBase + pixels, std::memory_order_release); }

void Diffusion::FindSources(const Rgb* const* rows, int count, unsigned char* indexes) {
    if (!sources) return;
    for (int r = 0; r < count; ++r) {
        unsigned char* row = indexes + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        const int done = search.FindNearestOnGrid(rows[r], width, row);
        if (done < width) sources->FindNearest(rows[r] + done, width - done, row + done);
    }
}

void Diffusion::MapLinkedRows(const Rgb* const* rows, int count, unsigned char* indexes, const Rgb* above,
                              const Rgb* below, std::int16_t* errorsAbove, std::int16_t* errorsBelow,
                              const WavefrontLink& link) {
    FindSources(rows, count, indexes);
    std::int16_t* linked[kMaxDiffusionRows + 1];
    linked[0] = errorsAbove;
    for (int r = 1; r < count; ++r) linked[r] = errorRows[r];
    linked[count] = errorsBelow;
    DiffusionRows group{rows, count, width, linked, &colours, indexes, above, below};
    group.link = &link;
    kernel(group, search);
    search.Found(static_cast<std::int64_t>(count) * width);
}

void Diffusion::MapRows(const Rgb* const* rows, int count, unsigned char* indexes, const Rgb* above,
                        const Rgb* below) {
    FindSources(rows, count, indexes);
    kernel(DiffusionRows{rows, count, width, errorRows, &colours, indexes, above, below}, search);
    search.Found(static_cast<std::int64_t>(count) * width);
    // What the last row left below is the next call's first row's error.
    std::swap(errorRows[0], errorRows[count]);
}

}  // namespace tintsort
