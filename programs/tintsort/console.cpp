// SPDX-License-Identifier: MIT
#include "console.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

namespace tintsort::program {

namespace {

// Messages and the progress line are written under one mutex, so neither breaks into the other. A
// ticker thread redraws the line until the destructor stops it; without a progress line no thread
// runs and messages go out plain.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);
// Carriage return, then erase to the end of the line.
constexpr const char* kClearLine = "\r\033[K";

void Put(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        // write may take only part of the text; the loop sends the rest.
        const ssize_t done = write(STDERR_FILENO, rest.data(), rest.size());
        if (done <= 0) return;  // nowhere left to tell
        rest.remove_prefix(static_cast<std::size_t>(done));
    }
}

}  // namespace

Console::Console(bool beQuiet, ProgressLine* line) : quiet(beQuiet), progress(line) {
    if (progress == nullptr) return;
    try {
        ticker = std::thread(&Console::Tick, this);
    } catch (const std::system_error&) {
        // Null also tells the destructor that there is no thread to join.
        progress = nullptr;  // no thread to spare: the run goes on without the line
    }
}

Console::~Console() {
    if (progress == nullptr) return;
    {
        const std::lock_guard hold(lock);
        // Set under the lock, so the ticker cannot miss it between testing and sleeping.
        stop = true;
    }
    stopping.notify_all();
    // Joined before the clearing, or a last redraw could bring the line back.
    ticker.join();
    Put(kClearLine);
}

void Console::Failure(const std::string& file, const std::string& reason) {
    const std::lock_guard hold(lock);
    failed = true;
    Line(file + ": " + reason + "\n");
}

void Console::SilentFailure() {
    const std::lock_guard hold(lock);
    failed = true;
}

void Console::Note(const std::string& file, const std::string& text) {
    if (quiet) return;
    const std::lock_guard hold(lock);
    Line(file + ": " + text + "\n");
}

void Console::Line(const std::string& text) {
    Put(progress != nullptr ? kClearLine + text : text);
    Redraw();
}

void Console::Redraw() {
    if (progress != nullptr) Put(kClearLine + progress->Text());
}

void Console::Tick() {
    std::unique_lock hold(lock);
    // The wait below releases the lock while it sleeps, which lets messages in between redraws.
    Redraw();
    while (!stopping.wait_for(hold, kRedrawPeriod, [&] { return stop; })) Redraw();
}

}  // namespace tintsort::program
