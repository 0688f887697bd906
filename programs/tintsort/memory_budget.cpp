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
// colours and alphas, 4 for the translucent pixels and 4 for the split's
// copy of them, and for refinement's tally of their distinct colours up to
// 8 more; measured 23.4 in all, the grid's 32 MiB included, for 3 million
// pixels mostly translucent.
constexpr std::int64_t kAlphaPeakBytesPerPixel = 24;
// Diffusion holds up to five rows of errors (four rows mapped at once and the
// row below), four 16-bit lanes a column: nothing beside the pixels for a
// photograph, but 20 bytes a pixel in all for a picture of one row.
constexpr std::int64_t kDiffusionBytesPerColumn = 5 * 4 * 2;
// The remap's grid over the colour cube, whatever the picture's size once it
// has some tens of thousands of pixels: 27 MiB measured at most.
constexpr std::int64_t kNearestGridBytes = std::int64_t{32} << 20;
// Each thread past the first holds a grid and diffusion rows of its own (and
// the rows it shares one more): on a 5120x2880 photograph 8 threads added
// 0.1 MB to the box split's peak (its sorted copies, gone before the remap)
// and 7 MB to the network's, but a grid can take its 27 MiB in each.
constexpr std::int64_t kThreadBytesPerColumn = 6 * 4 * 2;
constexpr std::int64_t kKibibyte = 1024;
// glibc's first threshold for blocks of their own mapping; setting it stops
// the threshold from rising after large frees.
constexpr int kOwnMappingBytes = 128 * 1024;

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
    const std::int64_t perThread = kNearestGridBytes + (diffused ? kThreadBytesPerColumn * size.width : 0);
    return (alpha ? kAlphaPeakBytesPerPixel : kPeakBytesPerPixel) * size.Pixels() +
           (diffused ? kDiffusionBytesPerColumn * size.width : 0) + kNearestGridBytes + fileBytes + (threads - 1) * perThread;
}

}  // namespace tintsort::program
