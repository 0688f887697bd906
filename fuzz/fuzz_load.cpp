// Bitmap::Load on arbitrary bytes. Besides crashes, leaks and undefined
// behaviour, it checks that the loader tells the truth: the verdict and
// message follow from the header bytes, and an accepted picture holds exactly
// the file's bytes, with zero wherever the file ends early.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap.h"
#include "harness.h"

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
    const std::uint64_t stride = StoredStride(declared.width);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    static CapturedOutput output;
    const DeclaredPicture declared = Declare(data, size);
    if (TooLargeToFuzz(declared, kMaxFuzzPixels)) return -1;
    input.Assign(data, size);

    Bitmap bitmap;
    const bool loaded = bitmap.Load(input.path());
    const std::string message = output.Take();
    const std::string path = input.path();
    if (declared.bitCount != 24) {
        Require(!loaded && message == "Bitmap " + path + " must be 24 bpp!", "bit count verdict");
        Require(bitmap.pixels == nullptr, "a rejected file allocated pixels");
        return 0;
    }
    if (!declared.Acceptable()) {
        Require(!loaded && message == "Bitmap " + path + " has invalid dimensions!", "dimension verdict");
        Require(bitmap.pixels == nullptr, "a rejected file allocated pixels");
        return 0;
    }
    Require(loaded && message.empty(), "an acceptable file was refused or printed a message");
    Require(bitmap.width == declared.width && bitmap.height == declared.rows, "dimensions differ from the header");
    Require(bitmap.pixels != nullptr, "no pixel array");
    CheckPixels(bitmap, declared, data, size);
    return 0;
}
