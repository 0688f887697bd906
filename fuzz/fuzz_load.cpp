// SPDX-License-Identifier: MIT
// Bitmap::Load on arbitrary bytes. Besides crashes, leaks and undefined
// behaviour, it checks that the loader tells the truth: the verdict and
// message follow from the header bytes, and an accepted picture holds exactly
// the file's bytes, with zero wherever the file ends early.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bmp/bitmap.h"
#include "bmp/bitmap_texts.h"
#include "harness.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// Larger than the read block, so multi-block reads get exercised, yet small
// enough for thousands of executions a second.
constexpr std::uint64_t kMaxFuzzPixels = 1 << 19;

std::uint8_t StoredByte(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    return at < size ? data[at] : 0;
}

void CheckPixels(const Bitmap& bitmap, const DeclaredPicture& declared, const std::uint8_t* data,
                 std::size_t size) {
    if (bitmap.width == 0) return;  // no rows to visit, however many are declared
    const auto stride = static_cast<std::uint64_t>(RowStride(declared.width));
    const auto rows = static_cast<std::uint64_t>(declared.rows);
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint64_t fileRow = declared.topDown ? y : rows - 1 - y;
        const std::uint64_t rowStart = declared.offBits + fileRow * stride;
        for (std::uint64_t x = 0; x < bitmap.width; ++x) {
            const Rgb& p = bitmap.pixels[y * bitmap.width + x];
            const std::uint64_t at = rowStart + 3 * x;
            Require(p.blue == StoredByte(data, size, at) && p.green == StoredByte(data, size, at + 1) &&
                        p.red == StoredByte(data, size, at + 2),
                    "a pixel differs from the file's bytes");
        }
    }
}

// Loads `path`, which holds `data`, and checks the answer against the header.
void CheckLoad(const std::string& path, CapturedOutput& output, const DeclaredPicture& declared,
               const std::uint8_t* data, std::size_t size) {
    Bitmap bitmap;
    const bool loaded = bitmap.Load(path.c_str());
    const std::string message = output.Take();
    if (declared.bitCount != 24) {
        Require(!loaded && message == WithPath(kNot24Bits, path), "bit count verdict");
        Require(bitmap.pixels == nullptr, "a rejected file allocated pixels");
        return;
    }
    if (!declared.Acceptable()) {
        Require(!loaded && message == WithPath(kInvalidDimensions, path), "dimension verdict");
        Require(bitmap.pixels == nullptr, "a rejected file allocated pixels");
        return;
    }
    Require(loaded && message.empty(), "an acceptable file was refused or printed a message");
    Require(bitmap.width == declared.width && bitmap.height == declared.rows, "dimensions differ from the header");
    Require(bitmap.pixels != nullptr, "no pixel array");
    CheckPixels(bitmap, declared, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    static CapturedOutput output;
    const DeclaredPicture declared = Declare(data, size);
    if (TooLargeToFuzz(declared, kMaxFuzzPixels)) return -1;
    input.Assign(data, size);
    CheckLoad(input.path(), output, declared, data, size);

    // The same bytes through a pipe, which cannot seek: the loader must skip
    // or replay to the same rows. Only inputs the pipe holds whole, so that
    // writing them never waits for the reader.
    int fds[2];
    Require(pipe(fds) == 0, "pipe failed");
    if (size <= static_cast<std::size_t>(fcntl(fds[1], F_GETPIPE_SZ))) {
        Require(write(fds[1], data, size) == static_cast<ssize_t>(size), "cannot fill the pipe");
        close(fds[1]);
        CheckLoad("/proc/self/fd/" + std::to_string(fds[0]), output, declared, data, size);
    } else {
        close(fds[1]);
    }
    close(fds[0]);
    return 0;
}
