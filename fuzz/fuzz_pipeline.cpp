// SPDX-License-Identifier: MIT
// The whole run (load, quantize, save the palette, map, save the picture) on
// small pictures, built once per quantizer. It checks that the run never lies:
// the messages and the exit status follow from the input, a refused input
// leaves no output file, and a successful run leaves a complete colour table
// and a picture of the input's size made only of palette colours.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "harness.h"
#include "pipeline.h"

using namespace tintsort;
using namespace tintsort::bmp;
using namespace tintsort::classic;

#ifndef TINTSORT_LABEL
#error "TINTSORT_LABEL must name the quantizer, e.g. \"OctQuant\""
#endif

namespace {

// Small pictures only: the network trains on every pixel and the mapping
// searches all 256 entries per pixel, under the sanitizers.
constexpr std::uint64_t kMaxFuzzPixels = 1 << 12;

using Bytes = std::vector<unsigned char>;

// A private output directory, removed when the process exits.
class OutputDir {
public:
    OutputDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tintsort-fuzz-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
        dir = pattern;
        const RunNames names = RunNamesFor(TINTSORT_LABEL);
        banner = names.banner;
        palette = dir + "/" + names.paletteFile;
        picture = dir + "/" + names.pictureFile;
    }
    ~OutputDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    RunNames Names() const { return {banner, palette, picture}; }
    void Clear() const {
        std::filesystem::remove(palette);
        std::filesystem::remove(picture);
    }

    std::string dir, banner, palette, picture;
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t Colour(unsigned char red, unsigned char green, unsigned char blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
}

void CheckWrittenFiles(const OutputDir& out, const DeclaredPicture& declared) {
    const Bytes act = ReadAll(out.palette);
    Require(act.size() == 768, "colour table is not 768 bytes");
    std::array<std::uint32_t, 256> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = Colour(act[3 * i], act[3 * i + 1], act[3 * i + 2]);
    std::sort(palette.begin(), palette.end());

    const Bytes bmp = ReadAll(out.picture);
    const auto stride = static_cast<std::uint64_t>(RowStride(declared.width));
    const auto rows = static_cast<std::uint64_t>(declared.rows);
    Require(bmp.size() == 54 + stride * rows, "picture file has the wrong size");
    Require(Le32(bmp, 18) == declared.width && Le32(bmp, 22) == rows, "picture has the wrong dimensions");
    if (declared.width == 0) return;  // no rows to visit, however many are declared
    for (std::uint64_t y = 0; y < rows; ++y) {
        for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(declared.width); ++x) {
            const std::size_t at = 54 + y * stride + 3 * x;
            const std::uint32_t c = Colour(bmp[at + 2], bmp[at + 1], bmp[at]);
            Require(std::binary_search(palette.begin(), palette.end(), c), "a mapped pixel is not a palette colour");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    static CapturedOutput output;
    static OutputDir out;
    const DeclaredPicture declared = Declare(data, size);
    if (TooLargeToFuzz(declared, kMaxFuzzPixels)) return -1;
    input.Assign(data, size);
    out.Clear();

    const int status = QuantizeFile(input.path(), out.Names());
    const std::string printed = output.Take();
    const std::string path = input.path();
    if (!declared.Acceptable()) {
        const char* reason = declared.bitCount != 24 ? kNot24Bits : kInvalidDimensions;
        Require(status == 1, "a refused input did not fail the run");
        Require(printed == kLoading + WithPath(reason, path) + WithPath(kCannotOpen, path), "messages of a refused input");
        Require(!std::filesystem::exists(out.palette) && !std::filesystem::exists(out.picture),
                "a refused input left an output file");
        return 0;
    }
    Require(status == 0, "an acceptable input failed the run");
    Require(printed == kLoading + out.banner + kProducing, "messages of a successful run");
    CheckWrittenFiles(out, declared);
    return 0;
}
