// SPDX-License-Identifier: MIT
// Fixtures shared by the tests: BMP files built byte by byte, scratch
// directories, and running a built program as a child process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/kernel_table.h"
#include "pixels/rgb.h"

using namespace tintsort;

using Bytes = std::vector<unsigned char>;

// The versions of a kernel table this build and processor run, in table
// order; the plain version, last, is always among them.
template <typename Function, std::size_t N>
std::vector<KernelVersion<Function>> UsableVersions(const KernelVersion<Function> (&table)[N]) {
    std::vector<KernelVersion<Function>> out;
    for (const KernelVersion<Function>& version : table) {
        if (IsaUsable(version.isa)) out.push_back(version);
    }
    return out;
}

// The nearest of `count` entries, written apart from the library's rule so
// that a fault there shows: a scan from the top that keeps the first strict
// minimum, so the highest index wins ties.
int ReferenceNearest(const Rgb* entries, int count, const Rgb& pixel);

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

// Limits set on a child before it starts; 0 leaves one unset.
struct ChildLimits {
    std::uint64_t addressSpace = 0;  // bytes of address space
    std::uint64_t fileSize = 0;      // bytes any file it writes may reach
};

// `program` started with `args` in `workDir`, no shell involved, its standard
// output read as it comes.
class ChildProgram {
public:
    ChildProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                 const ChildLimits& limits = {});
    ~ChildProgram();  // waits for the child if Finish did not
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // All the child has written to standard output so far, without waiting.
    const std::string& OutputSoFar();
    // Waits for the child to end.
    RunResult Finish();

private:
    int pid = -1;
    int output = -1;   // read end of the child's standard output
    int errors = -1;   // the file that takes its standard error
    RunResult result;
};

// Runs `program` to its end.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workDir, const ChildLimits& limits = {});
