// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "safe_output.h"

namespace tintsort::program {

namespace {

// A pipe's size is unknown: its buffer starts at this and doubles when full.
constexpr std::size_t kFirstPipeBuffer = std::size_t{1} << 20;

[[noreturn]] void Fail(int error) { throw FileError(std::string("cannot read: ") + std::strerror(error)); }

[[noreturn]] void TooLarge() {
    throw FileError("too large: inputs are at most " + std::to_string(kMaxInputBytes) +
                    " bytes, the most a picture within the pixel limit needs");
}

class Descriptor {
public:
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd > STDERR_FILENO) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

}  // namespace

Bytes ReadInput(const std::string& path) {
    const bool standard = path == kStandardStream;
    const Descriptor file(standard ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) Fail(errno);
    struct stat info;
    if (fstat(file.get(), &info) != 0) Fail(errno);
    if (S_ISDIR(info.st_mode)) throw FileError("is a directory, not a picture");
    const bool regular = S_ISREG(info.st_mode);
    if (regular && info.st_size > kMaxInputBytes) TooLarge();
    // One byte more than a regular file holds: its end is seen without
    // growing; the byte past the limit tells a stream that is too large.
    constexpr auto kMost = static_cast<std::size_t>(kMaxInputBytes) + 1;
    Bytes bytes(regular ? static_cast<std::size_t>(info.st_size) + 1 : kFirstPipeBuffer);
    std::size_t size = 0;
    for (;;) {
        if (size == kMost) TooLarge();
        if (size == bytes.size()) bytes.resize(std::min(2 * size, kMost));
        const ssize_t got = read(file.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace tintsort::program
