// SPDX-License-Identifier: MIT
// Every file of the BMP Suite through both programs. The answer each file must
// get follows from its header bytes: a 24-bit file the programs can hold is
// quantized, one too large for them is refused for its dimensions, any other
// bit count is refused for that. No file may crash a program, hang it or make
// a sanitizer report anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "program_fixture.h"
#include "test_support.h"

using namespace tintsort;

namespace {

const std::string kSuite = TINTSORT_BMPSUITE;

// Paths below the suite's folder, sorted: "b/badbitcount.bmp", ...
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuite)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            files.push_back(std::filesystem::relative(entry.path(), kSuite).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

enum class Verdict { kQuantized, kInvalidDimensions, kNot24Bits };

struct Declared {
    std::uint32_t width;
    std::uint32_t rows;  // |biHeight|
    Verdict verdict;
};

Declared Declare(const std::string& file) {
    Bytes header = ReadFile(kSuite + "/" + file);
    header.resize(54, 0);  // a short file's missing header bytes read as zero
    const auto width = static_cast<std::int32_t>(Le32(header, 18));
    const auto height = static_cast<std::int32_t>(Le32(header, 22));
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    Declared d{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), Verdict::kQuantized};
    if (Le16(header, 28) != 24) {
        d.verdict = Verdict::kNot24Bits;
    } else if (width < 0 || rows > kMaxRows || 3 * std::int64_t{width} * rows > kMaxPixelBytes) {
        d.verdict = Verdict::kInvalidDimensions;
    }
    return d;
}

// The suite as copied: 91 files, of which seven 24-bit pictures are quantized
// and one 24-bit file declares more pixels than the programs hold. A file
// lost from the copy or misread by Declare shows here.
TEST(BmpSuite, HoldsEveryFileWithTheExpectedVerdicts) {
    const std::vector<std::string> files = SuiteFiles();
    EXPECT_EQ(files.size(), 91u);
    std::vector<std::string> quantized, oversized;
    for (const std::string& f : files) {
        const Verdict v = Declare(f).verdict;
        if (v == Verdict::kQuantized) quantized.push_back(f);
        if (v == Verdict::kInvalidDimensions) oversized.push_back(f);
    }
    EXPECT_EQ(quantized, (std::vector<std::string>{"g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp",
                                                   "q/rgb24lprof.bmp", "q/rgb24prof.bmp", "q/rgb24prof2.bmp",
                                                   "q/rgb24rle24.bmp"}));
    EXPECT_EQ(oversized, std::vector<std::string>{"b/reallybig.bmp"});
}

class BmpSuiteFile : public testing::TestWithParam<std::string> {};

TEST_P(BmpSuiteFile, IsQuantizedOrRefusedCleanly) {
    const std::string path = kSuite + "/" + GetParam();
    const Declared declared = Declare(GetParam());
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.label);
        ScratchDir dir;
        const RunResult r = RunProgram(program.path, {path}, dir.path());
        EXPECT_EQ(r.errors, "");
        if (declared.verdict == Verdict::kQuantized) {
            EXPECT_EQ(r.output, program.Success());
            EXPECT_EQ(r.status, 0);
            ExpectCompleteOutput(program, dir, declared.width, declared.rows);
            continue;
        }
        const char* refusal = declared.verdict == Verdict::kInvalidDimensions ? kInvalidDimensions : kNot24Bits;
        EXPECT_EQ(r.output, Program::Refused(path, WithPath(refusal, path)));
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(FileExists(dir / program.PaletteFile()));
        EXPECT_FALSE(FileExists(dir / program.PictureFile()));
    }
}

// "g/pal8-0.bmp" becomes "g_pal8_0": test names allow letters, digits and '_'.
std::string FileTestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuiteFile, testing::ValuesIn(SuiteFiles()), FileTestName);

}  // namespace
