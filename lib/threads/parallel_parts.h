// SPDX-License-Identifier: MIT
// One call's job in parts on several threads: the calling thread and the ones
// it starts for the call and joins before it returns (no pool outlives it).
// Parts are taken in increasing order, each by one thread; only the calling
// thread reports progress and hears a cancel. A thread that cannot be started,
// or cannot make its own state, leaves its parts to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "progress.h"

namespace tintsort {

// The threads a call runs on: `asked` (1 to TINTSORT_MAX_THREADS), or for 0
// the machine's hardware threads (at least 1), no more than one for each
// kPixelsPerThread of the call's `pixels`: fewer would cost more to start
// than they save.
constexpr std::int64_t kPixelsPerThread = std::int64_t{1} << 16;
int ThreadsFor(int asked, std::int64_t pixels);

// Threads started for one call, all joined when it ends.
class StartedThreads {
public:
    StartedThreads() = default;
    StartedThreads(const StartedThreads&) = delete;
    StartedThreads& operator=(const StartedThreads&) = delete;
    ~StartedThreads() { JoinAll(); }

    // Runs `body` on a new thread; false when the system has none to give.
    bool Start(std::function<void()> body);
    void JoinAll();

    // For tests: the threads that may still be started in this process before
    // each further start fails as the system's would; negative: no limit.
    static void LimitStartsForTesting(int starts);

private:
    std::vector<std::thread> threads;
};

// The first failure of a worker, rethrown on the calling thread.
class FirstFailure {
public:
    void Keep(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!first) first = failure;
    }
    void RethrowIfAny() const {
        if (first) std::rethrow_exception(first);
    }

private:
    std::mutex mutex;
    std::exception_ptr first;
};

// Calls part(state, p) once for every p below `parts`, on up to `threads`
// threads, each with its own state from makeState() (the calling thread's
// first, so that its failure throws before any thread starts). Parts start in
// increasing order, so a part may wait for an earlier one. The calling thread
// reports the fraction of parts done, at most `reports` times and 1 at the
// end; false once the callback asked to stop (parts begun still end).
template <typename MakeState, typename Part>
bool RunParts(int parts, int threads, int reports, Progress& progress, MakeState makeState, Part part) {
    using State = decltype(makeState());
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    FirstFailure failure;
    auto take = [&](State& state) {
        for (int p = 0; !stop.load(std::memory_order_relaxed) && (p = next.fetch_add(1)) < parts;) {
            part(state, p);
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    State own = makeState();
    {
        StartedThreads started;
        for (int t = 1; t < std::min(threads, parts); ++t) {
            const bool began = started.Start([&] {
                std::optional<State> state;
                try {
                    state.emplace(makeState());
                } catch (...) {
                    return;  // its parts go to the others
                }
                try {
                    take(*state);
                } catch (...) {
                    failure.Keep(std::current_exception());
                    stop.store(true);
                }
            });
            if (!began) break;
        }
        const int step = std::max(1, parts / std::max(1, reports));
        int reported = 0;
        for (int p = 0; !stop.load(std::memory_order_relaxed) && (p = next.fetch_add(1)) < parts;) {
            part(own, p);
            const int now = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (now / step > reported / step && now < parts) {
                reported = now;
                if (progress.Report(static_cast<double>(now) / parts)) stop.store(true);
            }
        }
    }
    failure.RethrowIfAny();
    return !progress.Stopped() && !progress.Report(1.0);
}

}  // namespace tintsort
