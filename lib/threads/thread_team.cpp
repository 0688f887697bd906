// SPDX-License-Identifier: MIT
#include "thread_team.h"

#include <exception>

namespace tintsort {

ThreadTeam::ThreadTeam(int threads) {
    // `size` already counts the calling thread, so 4 threads start three helpers.
    for (; size < threads; ++size) {
        if (!helpers.Start([this] { Serve(); })) break;
    }
}

ThreadTeam::~ThreadTeam() {
    {
        // Set under the mutex, or a helper about to wait could miss the wake-up and JoinAll would
        // hang.
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    jobPosted.notify_all();
    helpers.JoinAll();
}

void ThreadTeam::Run(int parts, const std::function<void(int)>& part) {
    std::unique_lock<std::mutex> lock(mutex);
    job = &part;
    partCount = parts;
    nextPart = 0;
    partsLeft = parts;
    ++jobNumber;
    lock.unlock();
    jobPosted.notify_all();
    lock.lock();
    TakeParts(lock);
    // With no part left to take, helpers may still be running theirs, and they use `part` by
    // reference.
    jobEnded.wait(lock, [this] { return partsLeft == 0; });
    job = nullptr;
    lock.unlock();
    failure.RethrowIfAny();
}

void ThreadTeam::Serve() {
    std::unique_lock<std::mutex> lock(mutex);
    // A helper that first wakes after a job has ended finds nextPart at partCount and never
    // touches the null `job`.
    for (std::uint64_t seen = 0;;) {
        jobPosted.wait(lock, [&] { return closing || jobNumber != seen; });
        if (closing) return;
        seen = jobNumber;
        TakeParts(lock);
    }
}

void ThreadTeam::TakeParts(std::unique_lock<std::mutex>& lock) {
    while (nextPart < partCount) {
        const int p = nextPart++;
        const std::function<void(int)>& part = *job;
        lock.unlock();
        try {
            part(p);
        } catch (...) {
            // A failed part still counts as ended below, otherwise Run would wait forever.
            failure.Keep(std::current_exception());
        }
        lock.lock();
        if (--partsLeft == 0) jobEnded.notify_all();
    }
}

}  // namespace tintsort
