// SPDX-License-Identifier: MIT
#include "batch.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tintsort::program {

// Threads draw item numbers from one shared counter, with the calling thread as worker 0 beside
// them. ParallelForAll wraps the work to catch exceptions, since one that escaped a thread would
// end the program. MemoryGate's passes and lone holders share one mutex and one condition
// variable, and both destructors wake all waiters to test their conditions again.
void ParallelFor(std::size_t count, int workers, const std::function<void(std::size_t, int)>& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&](int worker) {
        for (std::size_t item = next++; item < count; item = next++) work(item, worker);
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(run, w);
        } catch (const std::system_error&) {
            break;  // no memory for another stack, or a process limit: these do the work
        }
    }
    run(0);
    for (std::thread& t : threads) t.join();
}

void ParallelForAll(std::size_t count, int workers, const std::function<void(std::size_t, int)>& work) {
    std::mutex lock;
    std::exception_ptr failure;
    std::size_t failedItem = count;
    std::atomic<bool> failed{false};
    ParallelFor(count, workers, [&](std::size_t item, int worker) {
        if (failed.load(std::memory_order_relaxed)) return;
        try {
            work(item, worker);
        } catch (...) {
            const std::lock_guard hold(lock);
            // Several items may fail before the flag is seen: if 7 fails first and then 3, the
            // failure of 3 replaces it.
            if (item < failedItem) {
                failedItem = item;
                failure = std::current_exception();
            }
            failed = true;
        }
    });
    if (failure) std::rethrow_exception(failure);
}

MemoryGate::Pass::Pass(MemoryGate& g, std::size_t item, std::int64_t size) : gate(g), bytes(size) {
    std::unique_lock hold(gate.lock);
    // Turns advance only here, so an item that never takes its pass holds up all later ones. With
    // a budget of 100 and 60 held, an item of 50 waits.
    gate.changed.wait(hold, [&] {
        return gate.turn == item && gate.waitingAlone == 0 && !gate.alone &&
               (gate.held == 0 || gate.held + bytes <= gate.budget);
    });
    gate.held += bytes;
    ++gate.turn;
    gate.changed.notify_all();
}

MemoryGate::Pass::~Pass() {
    const std::lock_guard hold(gate.lock);
    gate.held -= bytes;
    gate.changed.notify_all();
}

MemoryGate::Alone::Alone(MemoryGate& g) : gate(g) {
    std::unique_lock hold(gate.lock);
    // Counted before the wait, so that no new pass is admitted and the held bytes can drain to 0.
    ++gate.waitingAlone;
    gate.changed.wait(hold, [&] { return gate.held == 0 && !gate.alone; });
    --gate.waitingAlone;
    gate.alone = true;
}

MemoryGate::Alone::~Alone() {
    const std::lock_guard hold(gate.lock);
    gate.alone = false;
    gate.changed.notify_all();
}

}  // namespace tintsort::program
