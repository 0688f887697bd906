// SPDX-License-Identifier: MIT
// Standard error: one line per failed file ("FILE: reason"), notes, and on a
// terminal the progress line of a batch, redrawn a few times a second and
// cleared before any other line is written.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "progress_line.h"

namespace tintsort::program {

class Console {
public:
    // `progress` may be null: no progress line.
    Console(bool quiet, ProgressLine* progress);
    ~Console();  // clears the progress line
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void Failure(const std::string& file, const std::string& reason);
    void SilentFailure();  // a failure that says nothing
    // Not an error; not shown with -q.
    void Note(const std::string& file, const std::string& text);
    bool Failed() const { return failed; }

private:
    void Line(const std::string& text);
    void Redraw();  // with `lock` held
    void Tick();

    bool quiet;
    ProgressLine* progress;
    std::mutex lock;
    std::condition_variable stopping;
    bool stop = false;
    bool failed = false;
    std::thread ticker;
};

}  // namespace tintsort::program
