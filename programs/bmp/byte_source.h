// SPDX-License-Identifier: MIT
// Where the BMP reader takes its bytes from: a file or pipe (RawFile) or a
// buffer already in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tintsort::bmp {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads until `size` bytes arrived or the source ends; returns the bytes read.
    virtual std::int64_t ReadFully(void* buffer, std::int64_t size) = 0;
    // False when the source cannot reach `offset` from where it is (a pipe
    // that has read past it); an offset past the end reads nothing after it.
    virtual bool SeekFromStart(std::int64_t offset) = 0;
};

// A whole file held by the caller; the bytes must outlive the source.
class MemorySource final : public ByteSource {
public:
    MemorySource(const unsigned char* bytes, std::size_t size) : data(bytes), length(static_cast<std::int64_t>(size)) {}
    std::int64_t ReadFully(void* buffer, std::int64_t size) override;
    bool SeekFromStart(std::int64_t offset) override;

private:
    const unsigned char* data;
    std::int64_t length;
    std::int64_t position = 0;
};

}  // namespace tintsort::bmp
