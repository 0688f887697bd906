// SPDX-License-Identifier: MIT
#include "memory_budget.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace tintsort::program {

namespace {

// The measured peak of one picture is about 9 bytes a pixel with the box
// split (3 for the picture, up to 5 1/4 for the split's sorted copies) and 6
// with the network; 10 keeps a margin for the file and the encoded PNG. The
// PNG's pieces come after the split's copies and the grids are gone: the
// picture, its indexes, the filtered rows and the deflated pieces, about 6
// bytes a pixel, and each thread's deflate state (under 1 MiB) within the
// grid it no longer holds.
constexpr std::int64_t kPeakBytesPerPixel = 10;
// With alpha kept: 4 for the picture, 4 for the library's copy of its
// colours and alphas, 4 for the translucent pixels (their vectors reserved
// at their counted sizes) and 4 for the split's copy of them, and for
// refinement's tally of their distinct colours up to 8 more. Measured with
// every pixel translucent or transparent, so no grid: 21.3 at 3 million
// pixels, 23.7 at 2^21 + 1280 translucent ones (27.2 when their vectors grew
// by doubling); the grid's allowance comes on top.
constexpr std::int64_t kAlphaPeakBytesPerPixel = 24;
// Diffusion holds the error rows of the rows it maps at once (four up to
// 65,536 pixels, one beyond) and of the row below, four 16-bit lanes a
// column: nothing beside the pixels for a photograph, but 20 bytes a pixel in
// all for a picture of one row.
constexpr std::int64_t kErrorRowBytesPerColumn = 4 * 2;
constexpr std::int64_t kGroupedWidth = std::int64_t{1} << 16;
constexpr std::int64_t RowsAtOnce(std::int64_t width) { return width <= kGroupedWidth ? 4 : 1; }
// The remap's grid over the colour cube, whatever the picture's size once it
// has some tens of thousands of pixels: 27 MiB measured at most. Each thread
// holds one of its own (a grid can take its 27 MiB in each). On a 6028x3391
// photograph 2 or 8 threads took the box split's peak from 158 to 185 MB, its
// second buffer the whole picture rather than its larger half: 9.1 bytes a
// pixel, within the 10 above.
constexpr std::int64_t kNearestGridBytes = std::int64_t{32} << 20;
constexpr std::int64_t kKibibyte = 1024;
// glibc's first threshold for blocks of their own mapping; setting it stops
// the threshold from rising after large frees.
constexpr int kOwnMappingBytes = 128 * 1024;
// The heap's slack: without it, a 256x256 icon's run grew and shrank the
// heap's top a dozen times, faulting its pages in again (about 200 faults).
constexpr int kHeapSlackBytes = 1024 * 1024;

// The value in kibibytes of `key` ("MemAvailable:", "VmSize:") in a file of
// "key value kB" lines.
std::optional<std::int64_t> KibibytesOf(const char* file, const std::string& key) {
    std::ifstream lines(file);
    std::string name;
    std::string rest;
    while (lines >> name) {
        if (name == key) {
            std::int64_t kibibytes = 0;
            if (lines >> kibibytes) return kibibytes * kKibibyte;
            return std::nullopt;
        }
        std::getline(lines, rest);
    }
    return std::nullopt;
}

std::optional<std::int64_t> SystemAvailable() {
    if (const auto bytes = KibibytesOf("/proc/meminfo", "MemAvailable:")) return bytes;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return std::int64_t{pages} * pageSize;
    return std::nullopt;
}

// What the limit `resource` leaves beyond the `used` bytes its status line counts.
std::optional<std::int64_t> LimitLeft(int resource, const char* used) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const auto cap = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::int64_t>::max()));
    return cap - KibibytesOf("/proc/self/status", used).value_or(0);
}

std::optional<std::int64_t> ReadNumber(const std::string& file) {
    std::ifstream in(file);
    std::int64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;  // also "max": no limit
}

// memory.max less memory.current of this process's cgroup (version 2).
std::optional<std::int64_t> CgroupLeft() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3) + "/";
        const auto max = ReadNumber(dir + "memory.max");
        if (!max) return std::nullopt;
        return *max - ReadNumber(dir + "memory.current").value_or(0);
    }
    return std::nullopt;
}

}  // namespace

void ReturnLargeBlocks() {
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
#ifdef M_TOP_PAD
    mallopt(M_TOP_PAD, kHeapSlackBytes);
#endif
}

int Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<std::int64_t> MemoryBudget() {
    std::optional<std::int64_t> least;
    for (const auto bound : {SystemAvailable(), LimitLeft(RLIMIT_AS, "VmSize:"), LimitLeft(RLIMIT_DATA, "VmData:"),
                             CgroupLeft()}) {
        if (bound) least = std::min(least.value_or(*bound), std::max<std::int64_t>(*bound, 0));
    }
    return least;
}

std::int64_t PeakBytes(Dimensions size, std::int64_t fileBytes, bool diffused, bool alpha, int threads) {
    if (!WithinLimit(size)) return fileBytes;
    // Diffused on several threads, each thread holds its error rows, and the
    // rows it reads when the pixels are not packed red-green-blue (the alpha
    // layout), 3 bytes a column; the threads share a ring of threads + 1 error rows.
    const std::int64_t rows = RowsAtOnce(size.width);
    const std::int64_t ownPerColumn = (rows + 1) * kErrorRowBytesPerColumn + (alpha ? rows * 3 : 0);
    const std::int64_t diffusionPerColumn =
        threads == 1 ? ownPerColumn : threads * ownPerColumn + (threads + std::int64_t{1}) * kErrorRowBytesPerColumn;
    return (alpha ? kAlphaPeakBytesPerPixel : kPeakBytesPerPixel) * size.Pixels() +
           (diffused ? diffusionPerColumn * size.width : 0) + threads * kNearestGridBytes + fileBytes;
}

}  // namespace tintsort::program
