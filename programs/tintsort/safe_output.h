// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all: each is written to a
// temporary file beside its target and renamed into place once complete, and
// SIGINT, SIGTERM or SIGHUP remove the temporary files before the program ends.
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

// Writes `bytes` to `path` ("-": standard output). Without `overwrite` an
// existing file is left alone. Throws FileError with the reason, ReaderGone
// when standard output is a pipe no one reads.
void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite);

// Throws FileError when `path` exists and may not be replaced.
void RefuseExisting(const std::string& path);

}  // namespace tintsort::program
