// SPDX-License-Identifier: MIT
#include "memory_budget.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tintsort::program {

namespace {

// The measured peak of one picture is about 9 bytes a pixel with the box
// split (3 for the picture, up to 5 1/4 for the split's sorted copies) and 6
// with the network; 10 keeps a margin for the file and the encoded PNG.
constexpr std::int64_t kPeakBytesPerPixel = 10;
constexpr std::int64_t kKibibyte = 1024;

}  // namespace

int Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::optional<std::int64_t> AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kibibytes = 0;
    std::string unit;
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:") return kibibytes * kKibibyte;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return std::int64_t{pages} * pageSize;
    return std::nullopt;
}

std::int64_t PeakBytes(Dimensions size, std::int64_t fileBytes) {
    return kPeakBytesPerPixel * size.Pixels() + fileBytes;
}

}  // namespace tintsort::program
