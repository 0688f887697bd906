// SPDX-License-Identifier: MIT
#include "exact_colours.h"

#include <cstdint>

namespace tintsort {

namespace {

// An open-addressing set of at most 257 colours: four times as many slots
// keeps the probes short and the table in the first-level cache.
constexpr int kSlotBits = 10;
constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

std::uint32_t Key(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

}  // namespace

int ExactColours(const Rgb* pixels, int count, int most, Rgb* entries) {
    std::uint32_t slots[1 << kSlotBits];
    for (std::uint32_t& slot : slots) slot = kEmpty;
    int found = 0;
    std::uint32_t previous = kEmpty;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t key = Key(pixels[i]);
        if (key == previous) continue;  // runs of one colour are common
        previous = key;
        std::uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        while (slots[slot] != kEmpty && slots[slot] != key) slot = (slot + 1) & ((1u << kSlotBits) - 1);
        if (slots[slot] == key) continue;
        if (found == most) return -1;
        slots[slot] = key;
        entries[found++] = pixels[i];
    }
    return found;
}

}  // namespace tintsort
