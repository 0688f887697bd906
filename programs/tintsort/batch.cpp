// SPDX-License-Identifier: MIT
#include "batch.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tintsort::program {

void ParallelFor(std::size_t count, int workers, const std::function<void(std::size_t, int)>& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&](int worker) {
        for (std::size_t item = next++; item < count; item = next++) work(item, worker);
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
    for (std::thread& t : threads) t.join();
}

MemoryGate::Pass::Pass(MemoryGate& g, std::size_t item, std::int64_t size) : gate(g), bytes(size) {
    std::unique_lock hold(gate.lock);
    gate.changed.wait(hold, [&] { return gate.turn == item && (gate.held == 0 || gate.held + bytes <= gate.budget); });
    gate.held += bytes;
    ++gate.turn;
    gate.changed.notify_all();
}

MemoryGate::Pass::~Pass() {
    const std::lock_guard hold(gate.lock);
    gate.held -= bytes;
    gate.changed.notify_all();
}

}  // namespace tintsort::program
