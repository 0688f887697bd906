// SPDX-License-Identifier: MIT
// Threads kept for the length of one call and given job after job: a job of
// many short passes would spend more starting threads for each than working.
// The team is joined when it goes, so no thread outlives the call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "parallel_parts.h"

namespace tintsort {

class ThreadTeam {
public:
    // The calling thread and up to `threads` - 1 helpers, fewer when the
    // system has no more to give.
    explicit ThreadTeam(int threads);
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;
    ~ThreadTeam();

    // The threads a job runs on, the calling one included.
    int Size() const { return size; }
    // Calls part(p) once for every p below `parts`, the calling thread taking
    // its share; returns once every part has ended, rethrowing the first
    // failure on the calling thread.
    void Run(int parts, const std::function<void(int)>& part);

private:
    // A helper's life: each job's parts until the team closes.
    void Serve();
    // Takes and runs the current job's parts until none is left.
    void TakeParts(std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable jobPosted;
    std::condition_variable jobEnded;
    const std::function<void(int)>* job = nullptr;
    int partCount = 0;
    int nextPart = 0;
    int partsLeft = 0;
    std::uint64_t jobNumber = 0;
    bool closing = false;
    FirstFailure failure;
    int size = 1;
    StartedThreads helpers;  // last: joined before the rest goes
};

}  // namespace tintsort
