// SPDX-License-Identifier: MIT
#include "parallel_parts.h"

#include <system_error>
#include <utility>

#include "tintsort.h"

namespace tintsort {

namespace {

// Negative means no limit. From 0 up it is the number of starts still allowed, shared by the whole
// process and so atomic.
std::atomic<int> startsLeftForTesting{-1};

}  // namespace

int ThreadsFor(int asked, std::int64_t pixels) {
    if (asked > 0) return asked;
    // hardware_concurrency may return 0 when the count is unknown.
    const std::int64_t machine = std::max(1u, std::thread::hardware_concurrency());
    // 200000 pixels are worth 200000 / 65536 = 3 threads.
    const std::int64_t worth = std::max<std::int64_t>(1, pixels / kPixelsPerThread);
    return static_cast<int>(std::min({machine, worth, std::int64_t{TINTSORT_MAX_THREADS}}));
}

bool StartedThreads::Start(std::function<void()> body) {
    // A failed exchange reloads `left`, so the loop tests the new value again; a negative one
    // skips it.
    for (int left = startsLeftForTesting.load(); left >= 0;) {
        if (left == 0) return false;
        if (startsLeftForTesting.compare_exchange_weak(left, left - 1)) break;
    }
    try {
        threads.emplace_back(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StartedThreads::JoinAll() {
    for (std::thread& thread : threads) thread.join();
    threads.clear();
}

void StartedThreads::LimitStartsForTesting(int starts) { startsLeftForTesting.store(starts); }

}  // namespace tintsort
