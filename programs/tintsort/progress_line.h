// SPDX-License-Identifier: MIT
// What the progress line says: files done of the total and the time left,
// judged from the work done so far, pictures in flight counted by fraction.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "convert.h"

namespace tintsort::program {

class ProgressLine {
public:
    ProgressLine(std::size_t files, int workers);

    // The fraction done of the picture worker `worker` has in hand.
    Fraction& Slot(int worker) { return slots[static_cast<std::size_t>(worker)]; }
    void FileDone(int worker);
    std::string Text() const;

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total;
    std::size_t workerCount;
    std::unique_ptr<Fraction[]> slots;
    std::atomic<std::size_t> done{0};
    Clock::time_point start = Clock::now();
};

}  // namespace tintsort::program
