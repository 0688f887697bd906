// SPDX-License-Identifier: MIT
#include "byte_source.h"

#include <algorithm>
#include <cstring>

namespace tintsort::bmp {

// Serves reads from the caller's buffer; a position past the end clamps the count to zero, so
// seeking there succeeds and later reads return nothing.
std::int64_t MemorySource::ReadFully(void* buffer, std::int64_t size) {
    const std::int64_t got = std::clamp<std::int64_t>(length - position, 0, size);
    if (got > 0) std::memcpy(buffer, data + position, static_cast<std::size_t>(got));
    position += got;
    return got;
}

bool MemorySource::SeekFromStart(std::int64_t offset) {
    position = offset;
    return true;
}

}  // namespace tintsort::bmp
