// SPDX-License-Identifier: MIT
// What the fuzz targets share: the fuzzer's bytes as a file the loader can
// open by path, standard output captured so every message can be checked, and
// the header facts a target needs to know what the programs must answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file in memory holding the current input, opened by the loader through a
// /proc/self/fd path: no disk traffic per execution.
class InputFile {
public:
    InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    void Assign(const std::uint8_t* data, std::size_t size);
    const char* path() const { return name.c_str(); }

private:
    int fd;
    std::string name;
};

// Standard output redirected into memory for the life of the process.
class CapturedOutput {
public:
    CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Everything printed since the previous call.
    std::string Take();

private:
    int fd;
};

// On failure prints `what` to standard error and aborts, which libFuzzer
// reports as a crash and saves the input.
void Require(bool condition, const char* what);

// Header fields read straight from the input bytes, zero where it is short.
struct DeclaredPicture {
    std::uint16_t bitCount;
    std::int64_t width;  // biWidth as stored, may be negative
    std::int64_t rows;   // |biHeight|
    bool topDown;        // biHeight < 0
    std::uint32_t offBits;

    std::uint64_t Pixels() const;
    // True when the programs must take the picture (24 bits and dimensions
    // they can hold).
    bool Acceptable() const;
};

DeclaredPicture Declare(const std::uint8_t* data, std::size_t size);

// Acceptable pictures over `maxPixels` pixels are skipped by the targets, so
// that an input of a few bytes cannot make them allocate gigabytes.
bool TooLargeToFuzz(const DeclaredPicture& picture, std::uint64_t maxPixels);
