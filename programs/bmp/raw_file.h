// SPDX-License-Identifier: MIT
// Unbuffered, read-only binary file access: the few calls the bitmap loader
// needs, over POSIX or the Windows C runtime.
#pragma once

#include <cstdint>

#include "byte_source.h"

namespace tintsort::bmp {

class RawFile final : public ByteSource {
public:
    RawFile() = default;
    ~RawFile() override;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // False when the path cannot be opened or names a directory.
    bool Open(const char* path);
    // Reads until `size` bytes arrived or the file ends; returns the bytes read.
    std::int64_t ReadFully(void* buffer, std::int64_t size) override;
    // A pipe cannot seek: it reaches a later offset by reading up to it (or to
    // its end) and returns false for an offset it has already read past.
    bool SeekFromStart(std::int64_t offset) override;
    void Close();

private:
    int fd = -1;
    std::int64_t position = 0;  // offset of the next byte read
};

}  // namespace tintsort::bmp
