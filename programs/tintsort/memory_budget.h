// SPDX-License-Identifier: MIT
// How many pictures may be worked on at once: the processors, and the memory
// the pictures in flight would need, judged from their dimensions.
#pragma once

#include <cstdint>
#include <optional>

#include "picture.h"

namespace tintsort::program {

// Call once before any other thread starts: large blocks then go back to
// the system when freed, rather than stay in the allocator's heaps, so that
// a picture retried alone finds the memory the others held (an address-space
// limit counts what the heaps keep). The small blocks' heap keeps a slack
// at its top as it shrinks, so that a run does not give pages back only to
// fault them in again.
void ReturnLargeBlocks();

// Processors this process may run on.
int Processors();

// Bytes this process may still take: the least of the memory the system can
// give, what the address-space and data limits (RLIMIT_AS, RLIMIT_DATA) leave
// and what its cgroup's memory.max leaves; nothing when none is known.
std::optional<std::int64_t> MemoryBudget();

// The most one picture of `size` costs at the peak of its work, its file of
// `fileBytes` included, mapped with diffusion or not, its alpha kept or not,
// its calls on `threads` threads. A picture past the pixel limit costs only
// its file: it is refused before it is decoded.
std::int64_t PeakBytes(Dimensions size, std::int64_t fileBytes, bool diffused, bool alpha = false, int threads = 1);

}  // namespace tintsort::program
