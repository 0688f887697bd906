// SPDX-License-Identifier: MIT
// Broken and hostile input, end to end: every fault gets its message and
// status 1, a file the programs can take still gives exit status 0 and both
// files complete, and nothing reaches standard error (where the sanitizers
// and the leak checker report).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "test_support.h"

using namespace tintsort;

namespace {

class FaultTest : public ProgramTest {
protected:
    // Everything a run leaves behind; files it did not write are empty.
    struct Outcome {
        RunResult run;
        Bytes palette, picture;
    };
    Outcome RunOn(const std::string& path) const {
        std::filesystem::remove(dir / PaletteFile());
        std::filesystem::remove(dir / PictureFile());
        Outcome o{Run({path}), {}, {}};
        if (FileExists(dir / PaletteFile())) o.palette = ReadFile(dir / PaletteFile());
        if (FileExists(dir / PictureFile())) o.picture = ReadFile(dir / PictureFile());
        return o;
    }
};

Bytes WithField32(Bytes file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) file.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
    return file;
}

Bytes HeadersOnly(std::int32_t width, std::int32_t height) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.writeRows = false;
    return EncodeBmp(layout);
}

struct InputFault {
    const char* name;
    std::string path;  // as passed, relative to the scratch directory
    Bytes content;
    std::string reason;  // what the loader prints after the path; empty: the run succeeds
    std::uint32_t width = 0, rows = 0;
    Bytes sameAs = {};  // when set, the run must leave the same files as for this content
};

std::vector<InputFault> InputFaults() {
    const Bytes picture = EncodeBmp(RandomPicture(4, 4, 3));
    BmpLayout black = RandomPicture(4, 4);
    black.pixels.assign(16, Rgb{0, 0, 0});
    BmpLayout eightBit = RandomPicture(3, 3, 5);
    eightBit.bitCount = 8;
    const std::string oddDir = "50% off %s";
    return {
        {"one_byte", "one.bmp", {'B'}, " must be 24 bpp!"},
        // Rows that start past the end of the file are all missing, so all zero.
        {"rows_start_past_the_end", "far.bmp", WithField32(picture, 10, 0x80000000u), "", 4, 4, EncodeBmp(black)},
        {"rows_start_at_the_last_offset", "last.bmp", WithField32(picture, 10, 0xFFFFFFFFu), "", 4, 4,
         EncodeBmp(black)},
        {"zero_width_huge_top_down_height", "tall.bmp", HeadersOnly(0, -0x7fffffff), "", 0, 0x7fffffff},
        {"huge_width_zero_height", "wide.bmp", HeadersOnly(0x7fffffff, 0), "", 0x7fffffff, 0},
        {"zero_width_most_negative_height", "min.bmp", HeadersOnly(0, INT32_MIN), " has invalid dimensions!"},
        {"percent_and_spaces_refused", oddDir + "/pal8 %n.bmp", EncodeBmp(eightBit), " must be 24 bpp!"},
        {"percent_and_spaces_quantized", oddDir + "/in %d %%.bmp", picture, "", 4, 4},
    };
}

TEST_P(FaultTest, EachBrokenInputGetsItsAnswer) {
    for (const InputFault& f : InputFaults()) {
        SCOPED_TRACE(f.name);
        std::filesystem::create_directories(std::filesystem::path(dir / f.path).parent_path());
        WriteFile(dir / f.path, f.content);
        const Outcome o = RunOn(f.path);
        EXPECT_EQ(o.run.errors, "");
        if (!f.reason.empty()) {
            EXPECT_EQ(o.run.output, Program::Refused(f.path, "Bitmap " + f.path + f.reason));
            EXPECT_EQ(o.run.status, 1);
            ExpectNoOutputFiles();
            continue;
        }
        EXPECT_EQ(o.run.output, Success());
        EXPECT_EQ(o.run.status, 0);
        ExpectCompleteOutput(GetParam(), dir, f.width, f.rows);
        if (!f.sameAs.empty()) {
            WriteFile(dir / f.path, f.sameAs);
            const Outcome same = RunOn(f.path);
            EXPECT_EQ(same.run.output, o.run.output);
            EXPECT_TRUE(same.palette == o.palette && same.picture == o.picture);
        }
    }
}

// A file cut short anywhere, inside any header field or inside the rows, runs
// exactly as the whole-length file whose missing bytes are zero: the same
// messages, status and files. Cuts before the bit count's low byte leave a bit
// count of 0 and are refused; from that byte on, 24 is read and the run succeeds.
TEST_P(FaultTest, ShortFileRunsAsIfZeroPadded) {
    const Bytes full = EncodeBmp(RandomPicture(5, 4, 9));  // stride 16, 118 bytes
    const std::size_t fieldStarts[] = {0, 2, 6, 8, 10, 14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50};
    std::vector<std::size_t> cuts;
    for (std::size_t start : fieldStarts) cuts.push_back(start + 1);
    // Inside the first pixel, inside the second and the last row, inside the last padding.
    for (std::size_t cut : {55u, 54u + 16 + 7, 54u + 48 + 5, 117u}) cuts.push_back(cut);
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        Bytes shortFile(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        WriteFile(dir / "in.bmp", shortFile);
        const Outcome cutShort = RunOn("in.bmp");
        shortFile.resize(full.size(), 0);
        WriteFile(dir / "in.bmp", shortFile);
        const Outcome padded = RunOn("in.bmp");

        EXPECT_EQ(cutShort.run.errors, "");
        EXPECT_EQ(cutShort.run.output, padded.run.output);
        EXPECT_EQ(cutShort.run.status, padded.run.status);
        EXPECT_TRUE(cutShort.palette == padded.palette && cutShort.picture == padded.picture);
        if (cut <= 28) {
            EXPECT_EQ(cutShort.run.output, Program::Refused("in.bmp", "Bitmap in.bmp must be 24 bpp!"));
            EXPECT_EQ(cutShort.run.status, 1);
            EXPECT_TRUE(cutShort.palette.empty() && cutShort.picture.empty());
        } else {
            EXPECT_EQ(cutShort.run.output, Success());
            EXPECT_EQ(cutShort.run.status, 0);
            ExpectCompleteOutput(GetParam(), dir, 5, 4);
        }
    }
}

// A pipe cannot seek, yet rows found through one are the file's rows: reached
// by reading past a gap, or, when they begin inside the header, taken from the
// header bytes already read.
TEST_P(FaultTest, InputThroughAPipeReadsAsTheFile) {
    const Bytes picture = EncodeBmp(RandomPicture(5, 3, 6));
    BmpLayout gap = RandomPicture(4, 4, 8);
    gap.gapBeforeRows = 1000;
    BmpLayout longHeader = RandomPicture(3, 5, 2);
    longHeader.infoSize = 124;
    const std::pair<const char*, Bytes> cases[] = {
        {"rows_at_54", picture},
        {"rows_after_a_gap", EncodeBmp(gap)},
        {"rows_after_a_124_byte_header", EncodeBmp(longHeader)},
        {"rows_inside_the_header", WithField32(picture, 10, 30)},
        {"rows_at_0", WithField32(picture, 10, 0)},
        {"rows_past_the_end", WithField32(picture, 10, 5000)},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        WriteFile(dir / "in.bmp", content);
        const Outcome fromFile = RunOn("in.bmp");
        ASSERT_EQ(fromFile.run.status, 0);

        // The whole file fits the pipe's buffer, so it is written before the
        // program starts; the program opens the pipe by its /dev/fd name.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fds[1]);
        const Outcome fromPipe = RunOn("/dev/fd/" + std::to_string(fds[0]));
        close(fds[0]);
        EXPECT_EQ(fromPipe.run.errors, "");
        EXPECT_EQ(fromPipe.run.output, fromFile.run.output);
        EXPECT_EQ(fromPipe.run.status, 0);
        EXPECT_TRUE(fromPipe.palette == fromFile.palette && fromPipe.picture == fromFile.picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, FaultTest, testing::ValuesIn(kPrograms), ProgramName);

}  // namespace
