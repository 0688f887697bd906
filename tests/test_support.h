// SPDX-License-Identifier: MIT
// Fixtures shared by the tests: BMP files built byte by byte, scratch
// directories, and running a built program as a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixels/rgb.h"

using namespace tintsort;

using Bytes = std::vector<unsigned char>;

// A 24-bit BMP as a writer outside this project would produce it. Fields are
// public so a test can bend one and keep the rest consistent.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top row first
    std::vector<Rgb> pixels;  // top row first
    std::uint16_t type = 0x4D42;
    std::uint16_t bitCount = 24;
    std::uint32_t infoSize = 40;
    std::uint32_t compression = 0;
    std::uint32_t gapBeforeRows = 0;  // extra bytes between the headers and the rows
    unsigned char padByte = 0xEE;     // fills row padding, header tail and gap
    bool writeRows = true;            // false: the file ends after the headers
};

Bytes EncodeBmp(const BmpLayout& layout);

// A picture of RandomPixels; a negative height stores it top-down.
BmpLayout RandomPicture(std::int32_t width, std::int32_t height, std::uint32_t seed = 7);

// Pixels, top row first, of a bottom-up 24-bit file with rows at byte 54, as
// the programs write them.
std::vector<Rgb> DecodeWrittenBmp(const Bytes& file);

// Deterministic pseudo-random pixels (a fixed linear congruential sequence).
std::vector<Rgb> RandomPixels(int count, std::uint32_t seed);

// The pixels, top row first, of a photograph in samples/.
std::vector<Rgb> SamplePixels(const std::string& name);

// Little-endian reads from a byte buffer.
std::uint32_t Le32(const Bytes& b, std::size_t at);
std::uint16_t Le16(const Bytes& b, std::size_t at);

// 64-bit FNV-1a: a short fingerprint of a whole file.
std::uint64_t Fnv1a(const Bytes& bytes);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir; }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

struct RunResult {
    std::string output;  // everything the program wrote to standard output
    std::string errors;  // standard error: the programs never write there, sanitizers do
    int status = -1;     // exit status, or -1 when it did not exit normally
};

// Runs `program` with `args` in `workDir`, no shell involved. A non-zero
// `addressSpaceLimit` caps the child's address space in bytes.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, std::uint64_t addressSpaceLimit = 0);
