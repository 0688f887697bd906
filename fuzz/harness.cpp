// SPDX-License-Identifier: MIT
#include "harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bmp/bitmap.h"

namespace {

int MemoryFd(const char* label) {
    const int fd = memfd_create(label, 0);
    Require(fd >= 0, "memfd_create failed");
    return fd;
}

// Reads a little-endian field of up to 4 bytes. Bytes past the end of the input count as zero, so
// a header cut short still has a definite value: if only the first byte of a field is present and
// holds 5, the result is 5.
std::uint32_t Field(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const std::size_t k = at + static_cast<std::size_t>(i);
        if (k < size) value |= static_cast<std::uint32_t>(data[k]) << (8 * i);
    }
    return value;
}

}  // namespace

// Unlike assert, this also works with NDEBUG, which matters because many callers do their real
// work inside the condition. The message goes to stderr since stdout may be captured.
void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// name is built from fd, so fd must stay declared before it in the class.
InputFile::InputFile() : fd(MemoryFd("fuzz-input")), name("/proc/self/fd/" + std::to_string(fd)) {}

// Emptying the file first keeps the tail of a longer earlier input from surviving. pwrite may
// store less than asked, hence the loop.
void InputFile::Assign(const std::uint8_t* data, std::size_t size) {
    Require(ftruncate(fd, 0) == 0, "cannot empty the input file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        Require(put > 0, "cannot fill the input file");
        done += static_cast<std::size_t>(put);
    }
}

CapturedOutput::CapturedOutput() : fd(MemoryFd("fuzz-stdout")) {
    // Text already buffered must leave before the switch, or it would land in the capture.
    std::fflush(stdout);
    Require(dup2(fd, STDOUT_FILENO) >= 0, "cannot redirect standard output");
}

std::string CapturedOutput::Take() {
    std::fflush(stdout);
    // After dup2 both descriptors share one file offset, so the position of standard output is the
    // number of bytes printed since the last reset.
    const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    std::string text(static_cast<std::size_t>(end), '\0');
    Require(pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()),
            "cannot read captured output");
    // Both steps are needed: without the rewind, the next output would start at the old offset and
    // leave a gap of zero bytes before it.
    Require(ftruncate(fd, 0) == 0 && lseek(STDOUT_FILENO, 0, SEEK_SET) == 0, "cannot reset captured output");
    return text;
}

std::uint64_t DeclaredPicture::Pixels() const {
    // A negative width cast to unsigned would become a huge count, so it yields 0 instead.
    return width < 0 ? 0 : static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows);
}

bool DeclaredPicture::Acceptable() const {
    // rows is at most 2^31 and width below 2^31, so 3 x product fits 64 bits.
    return bitCount == 24 && width >= 0 && rows <= tintsort::bmp::kMaxRows &&
           3 * Pixels() <= static_cast<std::uint64_t>(tintsort::kMaxPixelBytes);
}

DeclaredPicture Declare(const std::uint8_t* data, std::size_t size) {
    const auto height = static_cast<std::int32_t>(Field(data, size, 22, 4));
    DeclaredPicture p{};
    p.bitCount = static_cast<std::uint16_t>(Field(data, size, 28, 2));
    p.width = static_cast<std::int32_t>(Field(data, size, 18, 4));
    p.topDown = height < 0;
    // Widened before negating, because -2^31 has no positive counterpart in 32 bits; here it gives
    // 2147483648 rows.
    p.rows = p.topDown ? -std::int64_t{height} : height;
    p.offBits = Field(data, size, 10, 4);
    return p;
}

// Only pictures the loader should accept are held to the limit. Unacceptable headers still run,
// however large, so that their refusal is tested.
bool TooLargeToFuzz(const DeclaredPicture& picture, std::uint64_t maxPixels) {
    return picture.Acceptable() && picture.Pixels() > maxPixels;
}
