// SPDX-License-Identifier: MIT
// Files worked on in parallel, each on one thread, and the gate that keeps
// the pictures in flight within the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tintsort::program {

// Calls work(item, worker) for every item from 0 to count - 1, taken in
// order by up to `workers` threads (worker is 0 to workers - 1): fewer when
// the system cannot start that many, down to the calling thread alone.
// Returns when all are done. `work` must not throw.
void ParallelFor(std::size_t count, int workers, const std::function<void(std::size_t, int)>& work);

// ParallelFor for work that may throw: once an item has failed, the items not
// yet started are skipped, and the failure of the earliest item that failed
// is rethrown on the calling thread when all have stopped.
void ParallelForAll(std::size_t count, int workers, const std::function<void(std::size_t, int)>& work);

// Admits items in their order while the bytes they will hold fit the budget;
// an item is always admitted when nothing else is held, however large. An
// item that ran out of memory all the same may wait to run alone.
class MemoryGate {
public:
    explicit MemoryGate(std::int64_t budgetBytes) : budget(budgetBytes) {}

    class Pass {
    public:
        Pass(MemoryGate& gate, std::size_t item, std::int64_t bytes);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        MemoryGate& gate;
        std::int64_t bytes;
    };

    // Waits until no pass is held, admitting none meanwhile, and holds the
    // whole memory while it exists.
    class Alone {
    public:
        explicit Alone(MemoryGate& gate);
        ~Alone();
        Alone(const Alone&) = delete;
        Alone& operator=(const Alone&) = delete;

    private:
        MemoryGate& gate;
    };

private:
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t budget;
    std::int64_t held = 0;
    std::size_t turn = 0;  // the next item to admit
    int waitingAlone = 0;
    bool alone = false;
};

}  // namespace tintsort::program
