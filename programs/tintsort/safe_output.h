// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all: each is written to a
// temporary file beside its target (a symbolic link's target) and renamed into
// place once complete, and SIGINT, SIGTERM, SIGHUP or SIGQUIT remove the
// temporary files before the program ends. Devices, FIFOs and standard output
// are written into as they are, never replaced.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tintsort::program {

// The path that stands for standard output (and standard input).
inline constexpr const char* kStandardStream = "-";

// Call once before any other thread starts: it blocks the ending signals in
// every thread and starts the one thread that takes them.
void PrepareSafeOutput();

// Call at the end of the run, the other threads done: a signal that came
// while the last file was written ends the program as it would have earlier,
// rather than being lost as the process exits.
void FinishSafeOutput();

// What a write does to a file its path already names.
enum class Existing {
    kKeep,           // leaves it alone: the write fails
    kReplace,        // replaces it (--force)
    kReplaceLikeIt,  // replaces it by a file of its owner, mode and times (an input converted in place)
};

// Writes `bytes` to `path` ("-": standard output); `existing` says what
// becomes of an existing file (or block device) there. Throws FileError with
// the reason, ReaderGone when standard output is a pipe no one reads.
void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes, Existing existing);

// Throws FileError when `path` names a file whose contents a write would
// lose (a regular file, a directory or a block device).
void RefuseExisting(const std::string& path);

}  // namespace tintsort::program
