// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safe_output.h"

namespace tintsort::program {

namespace {

// A pipe's size is unknown: its buffer starts at this and doubles when full.
constexpr std::size_t kFirstPipeBuffer = std::size_t{1} << 20;

[[noreturn]] void Fail(int error) { throw FileError(std::string("cannot read: ") + std::strerror(error)); }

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
    // One byte more than a regular file holds: its end is seen without growing.
    Bytes bytes(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : kFirstPipeBuffer);
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) bytes.resize(2 * size);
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
