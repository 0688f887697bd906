// SPDX-License-Identifier: MIT
// How many pictures may be worked on at once: the processors, and the memory
// the pictures in flight would need, judged from their dimensions.
#pragma once

#include <cstdint>
#include <optional>

#include "picture.h"

namespace tintsort::program {

// Processors this process may run on.
int Processors();

// Bytes of memory the system can still give, or nothing when unknown.
std::optional<std::int64_t> AvailableMemory();

// The most one picture of `size` costs at the peak of its work, its file of
// `fileBytes` included.
std::int64_t PeakBytes(Dimensions size, std::int64_t fileBytes);

}  // namespace tintsort::program
