// SPDX-License-Identifier: MIT
// Broken and hostile input, end to end: every fault gets its message and
// status 1, a file the programs can take still gives exit status 0 and both
// files complete, and nothing reaches standard error (where the sanitizers
// and the leak checker report).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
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
    std::string refusal;  // the loader's message (bitmap_texts.h); empty: the run succeeds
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
        {"one_byte", "one.bmp", {'B'}, kNot24Bits},
        // Rows that start past the end of the file are all missing, so all zero.
        {"rows_start_past_the_end", "far.bmp", WithField32(picture, 10, 0x80000000u), "", 4, 4, EncodeBmp(black)},
        {"rows_start_at_the_last_offset", "last.bmp", WithField32(picture, 10, 0xFFFFFFFFu), "", 4, 4,
         EncodeBmp(black)},
        {"zero_width_huge_top_down_height", "tall.bmp", HeadersOnly(0, -INT32_MAX), "", 0, INT32_MAX},
        {"huge_width_zero_height", "wide.bmp", HeadersOnly(INT32_MAX, 0), "", INT32_MAX, 0},
        {"zero_width_most_negative_height", "min.bmp", HeadersOnly(0, INT32_MIN), kInvalidDimensions},
        {"percent_and_spaces_refused", oddDir + "/pal8 %n.bmp", EncodeBmp(eightBit), kNot24Bits},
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
        if (!f.refusal.empty()) {
            EXPECT_EQ(o.run.output, Program::Refused(f.path, WithPath(f.refusal.c_str(), f.path)));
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
            EXPECT_EQ(cutShort.run.output, Program::Refused("in.bmp", WithPath(kNot24Bits, "in.bmp")));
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

// After a good run, a run on another picture under every address-space limit
// from far too little to enough, in steps: wherever memory runs out, each file
// is either exactly as the good run left it or the new one complete. Runs that
// end where no table row says (the program cannot start, or dies on the way)
// must leave both files as they were.
TEST_P(FaultTest, RunningOutOfMemoryLeavesEachFileOldOrComplete) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
    WriteFile(dir / "new.bmp", EncodeBmp(RandomPicture(256, 256, 2)));
    const Outcome fresh = RunOn("new.bmp");
    ASSERT_EQ(fresh.run.status, 0);
    WriteFile(dir / "old.bmp", EncodeBmp(RandomPicture(64, 48, 1)));
    const Outcome old = RunOn("old.bmp");
    ASSERT_EQ(old.run.status, 0);

    struct Stop {
        const char* where;
        std::string output;
        bool newPalette;  // the palette was saved; the picture stays old at every stop
    };
    const std::string start = "Loading bitmap...\n" + Banner();
    const std::string noMemory = "Not enough memory!\n";
    const Stop stops[] = {
        {"loading", "Loading bitmap...\n" + noMemory, false},
        {"quantizing", start + noMemory, false},
        {"creating the palette file", start + "Cannot create pal file!Produce output file...\n" + noMemory, false},
        {"making or saving the mapped picture", start + "Produce output file...\n" + noMemory, true},
        {"creating the picture file",
         start + "Produce output file...\nCannot create bitmap file " + PictureFile() + "!", true},
    };
    constexpr std::uint64_t kStep = 32 << 10;        // finer than any picture-sized allocation here
    constexpr std::uint64_t kMostTried = 256 << 20;  // far above what the run needs
    bool stoppedAfterThePalette = false;
    bool succeeded = false;
    for (std::uint64_t limit = 1 << 20; !succeeded && limit <= kMostTried; limit += kStep) {
        SCOPED_TRACE(std::to_string(limit >> 10) + " KiB of address space");
        WriteFile(dir / PaletteFile(), old.palette);
        WriteFile(dir / PictureFile(), old.picture);
        const RunResult r = Run({"new.bmp"}, {.addressSpace = limit});
        const Bytes palette = ReadFile(dir / PaletteFile());
        const Bytes picture = ReadFile(dir / PictureFile());
        succeeded = r.status == 0;
        if (succeeded) {
            EXPECT_EQ(r.output, Success());
            EXPECT_TRUE(palette == fresh.palette && picture == fresh.picture);
            continue;
        }
        const auto stop = std::find_if(std::begin(stops), std::end(stops),
                                       [&](const Stop& s) { return s.output == r.output; });
        const bool newPalette = stop != std::end(stops) && stop->newPalette;
        if (stop != std::end(stops)) {
            EXPECT_EQ(r.status, 1) << stop->where;
        }
        stoppedAfterThePalette = stoppedAfterThePalette || newPalette;
        EXPECT_TRUE(palette == (newPalette ? fresh.palette : old.palette)) << r.output;
        EXPECT_TRUE(picture == old.picture) << r.output;
    }
    EXPECT_TRUE(succeeded);
    // The limits must have caught the run at the saves, not only before them.
    EXPECT_TRUE(stoppedAfterThePalette) << "no limit ran out of memory after the palette was saved";
}

// Under a file-size limit each file that would grow past it is cut there and
// reported as a write error, the run goes on, and the status is 1; a limit
// the files fit exactly is no error.
TEST_P(FaultTest, FileSizeLimitIsAWriteError) {
    WriteFile(dir / "in.bmp", EncodeBmp(RandomPicture(64, 48, 3)));
    const Outcome full = RunOn("in.bmp");
    ASSERT_EQ(full.run.status, 0);
    ASSERT_EQ(full.picture.size(), 54u + 192 * 48);
    struct Case {
        const char* name;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"both_cut_inside_the_picture_header", 40},
        {"both_cut_inside_the_rows", 500},
        {"picture_cut_after_a_whole_palette", 768},
        {"picture_cut_in_its_last_row", 54 + 192 * 48 - 1},
        {"both_fit_exactly", 54 + 192 * 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / PaletteFile());
        std::filesystem::remove(dir / PictureFile());
        const RunResult r = Run({"in.bmp"}, {.fileSize = c.limit});
        const bool paletteFits = c.limit >= full.palette.size();
        const bool pictureFits = c.limit >= full.picture.size();
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(r.output, "Loading bitmap...\n" + Banner() + (paletteFits ? "" : "Cannot write pal file!") +
                                "Produce output file...\n" +
                                (pictureFits ? "" : "Cannot write bitmap file " + PictureFile() + "!"));
        EXPECT_EQ(r.status, paletteFits && pictureFits ? 0 : 1);
        // Nothing is removed: each file holds what fitted under the limit.
        const auto cut = [&](const Bytes& b) {
            return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.limit, b.size())));
        };
        EXPECT_TRUE(ReadFile(dir / PaletteFile()) == cut(full.palette));
        EXPECT_TRUE(ReadFile(dir / PictureFile()) == cut(full.picture));
    }
}

INSTANTIATE_TEST_SUITE_P(Both, FaultTest, testing::ValuesIn(kPrograms), ProgramName);

}  // namespace
