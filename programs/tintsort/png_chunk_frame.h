// SPDX-License-Identifier: MIT
// Where a PNG's chunks lie: the first one past the signature, each framed by
// its length and name before its data and its checksum after, all numbers
// big-endian. Shared by the readers of the file's layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tintsort::program {

constexpr std::size_t kFirstChunkAt = 8;
constexpr std::size_t kChunkFrame = 12;  // length, name and checksum

inline std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace tintsort::program
