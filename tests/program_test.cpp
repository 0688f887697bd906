// SPDX-License-Identifier: MIT
// The built programs run as a user runs them: in a scratch directory, with
// their standard output, exit status and both files checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bmp/bitmap.h"
#include "program_fixture.h"
#include "test_support.h"

using namespace tintsort;

namespace {

// Both programs print the same usage line, and a missing argument counts as a failure: the status
// is 1 and neither output file may appear.
TEST_P(ProgramTest, WithoutArgumentPrintsUsage) {
    const RunResult r = Run({});
    EXPECT_EQ(r.output, "Usage: Tintsort <filename.bmp>\n");
    EXPECT_EQ(r.status, 1);
    ExpectNoOutputFiles();
}

// Checks the files against a reference search rather than stored bytes, then runs again on the
// same pixels in the other row order. Both files are read into memory before that second run,
// which writes to the same names.
TEST_P(ProgramTest, WritesAMappedPictureAndItsPalette) {
    const BmpLayout layout = RandomPicture(37, -23, 11);  // odd width, stored top-down
    WriteFile(dir / "in.bmp", EncodeBmp(layout));
    // Only the first argument names a picture; the extra ones must neither fail the run nor change
    // its output.
    const RunResult r = Run({"in.bmp", "ignored.bmp", "--also-ignored"});
    EXPECT_EQ(r.output, Success());
    EXPECT_EQ(r.status, 0);

    const Bytes act = ReadFile(dir / PaletteFile());
    // 256 entries of 3 bytes each.
    ASSERT_EQ(act.size(), 768u);
    const Bytes bmp = ReadFile(dir / PictureFile());
    const auto stride = static_cast<std::uint32_t>(RowStride(37));
    // A row of 37 pixels is 111 bytes, padded to 112 as BMP rows end on a multiple of 4; with the
    // 14-byte and 40-byte headers the file is 54 + 112 * 23 = 2630 bytes.
    ASSERT_EQ(bmp.size(), 54 + stride * 23);
    EXPECT_EQ(Le32(bmp, 18), 37u);
    // The height comes out positive although the input's was -23: the output is stored bottom-up
    // whichever way the input was.
    EXPECT_EQ(Le32(bmp, 22), 23u);

    // Every output pixel is the palette entry nearest to its input pixel.
    const std::vector<Rgb> palette = ColourTable(act);
    const std::vector<Rgb> mapped = DecodeWrittenBmp(bmp);
    // The loop indexes both lists by the same i, so a difference in size has to end the test here.
    ASSERT_EQ(mapped.size(), layout.pixels.size());
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        const int best = ReferenceNearest(palette.data(), static_cast<int>(palette.size()), layout.pixels[i]);
        // Colours are compared, not indexes, so a palette that holds one colour twice passes
        // whichever of the two the program chose.
        ASSERT_EQ(mapped[i], palette[static_cast<std::size_t>(best)]) << "pixel " << i;
    }

    // The same picture stored bottom-up gives the same files.
    BmpLayout bottomUp = layout;
    bottomUp.height = 23;
    WriteFile(dir / "in.bmp", EncodeBmp(bottomUp));
    ASSERT_EQ(Run({"in.bmp"}).status, 0);
    EXPECT_EQ(ReadFile(dir / PaletteFile()), act);
    EXPECT_EQ(ReadFile(dir / PictureFile()), bmp);
}

TEST_P(ProgramTest, EmptyPictureWritesHeadersOnly) {
    // The last size has the largest height a BMP can state, yet no pixels: a width of 0 must be
    // taken as an empty picture and not refused for its height.
    for (const auto& [width, height] : {std::pair{0, 5}, {7, 0}, {0, INT32_MAX}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        BmpLayout layout;
        layout.width = width;
        layout.height = height;
        layout.writeRows = false;
        WriteFile(dir / "in.bmp", EncodeBmp(layout));
        const RunResult r = Run({"in.bmp"});
        EXPECT_EQ(r.output, Success());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(dir / PictureFile()).size(), 54u);
        const std::vector<Rgb> palette = ColourTable(ReadFile(dir / PaletteFile()));
        ASSERT_EQ(palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            // No pixels: the split's leaves are all black, the network stays a grey ramp.
            const auto v = static_cast<unsigned char>(Label() == "OctQuant" ? 0 : i);
            const Rgb& e = palette[static_cast<std::size_t>(i)];
            EXPECT_TRUE(e.red == v && e.green == v && e.blue == v) << i;
        }
    }
}

TEST_P(ProgramTest, RejectsInputItCannotRead) {
    // On POSIX a directory can be opened for reading and fails only when read, so this case needs
    // more than a check that the open succeeded.
    ASSERT_EQ(mkdir((dir / "folder.bmp").c_str(), 0755), 0);
    BmpLayout eightBit = RandomPicture(4, 4, 1);
    eightBit.bitCount = 8;
    WriteFile(dir / "pal8.bmp", EncodeBmp(eightBit));
    BmpLayout huge;
    // Each side fits in 32 bits, but together they make 6 * 10^12 pixels, so the sides have to be
    // judged by their product.
    huge.width = 3000000;
    huge.height = 2000000;
    huge.writeRows = false;
    WriteFile(dir / "huge.bmp", EncodeBmp(huge));
    // An empty file does open, so it is refused for its missing 24 bpp header and not with the
    // open error.
    WriteFile(dir / "empty.bmp", {});
    const std::pair<std::string, std::string> cases[] = {
        {"missing.bmp", "File missing.bmp open error!"},
        {"folder.bmp", "File folder.bmp open error!"},
        {"pal8.bmp", "Bitmap pal8.bmp must be 24 bpp!"},
        {"empty.bmp", "Bitmap empty.bmp must be 24 bpp!"},
        {"huge.bmp", "Bitmap huge.bmp has invalid dimensions!"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const RunResult r = Run({name});
        // The loader's message has no line end, so the caller's "Cannot open file" follows it on
        // the same line.
        EXPECT_EQ(r.output, "Loading bitmap...\n" + message + "Cannot open file: " + name + "\n");
        EXPECT_EQ(r.status, 1);
        ExpectNoOutputFiles();
    }
}

// The name holds printf conversions: used as a format, %s would read and %n would write through
// arguments that were never passed. The first run needs the file to be absent, the second shows
// that the same name also loads.
TEST_P(ProgramTest, PathIsPrintedAsItStands) {
    const std::string odd = "%n%s 100% sure.bmp";
    const RunResult r = Run({odd});
    EXPECT_EQ(r.output, "Loading bitmap...\nFile " + odd + " open error!Cannot open file: " + odd + "\n");
    EXPECT_EQ(r.status, 1);

    WriteFile(dir / odd, EncodeBmp(RandomPicture(3, 3, 4)));
    EXPECT_EQ(Run({odd}).status, 0);
}

TEST_P(ProgramTest, FailedOutputIsReportedAndFailsTheRun) {
    WriteFile(dir / "in.bmp", EncodeBmp(RandomPicture(5, 5, 2)));
    struct Case {
        const char* name;
        // At most one flag per file may be set, since the directory and the link would take the
        // same name.
        bool paletteIsDirectory, pictureIsDirectory, paletteToFull, pictureToFull;
    };
    const Case cases[] = {
        {"palette_cannot_be_created", true, false, false, false},
        {"picture_cannot_be_created", false, true, false, false},
        {"palette_cannot_be_written", false, false, true, false},
        {"picture_cannot_be_written", false, false, false, true},
        {"neither_can_be_created", true, true, false, false},
        {"neither_can_be_written", false, false, true, true},
        {"palette_not_created_picture_not_written", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file, a directory or a link under these names. A link is
        // removed itself, not its target.
        std::filesystem::remove_all(dir / PaletteFile());
        std::filesystem::remove_all(dir / PictureFile());
        if (c.paletteIsDirectory) {
            // A directory in the file's place makes creation fail even for root, whom permission
            // bits would not stop.
            ASSERT_EQ(mkdir((dir / PaletteFile()).c_str(), 0755), 0);
        }
        if (c.pictureIsDirectory) {
            ASSERT_EQ(mkdir((dir / PictureFile()).c_str(), 0755), 0);
        }
        if (c.paletteToFull) {
            // /dev/full opens normally and fails each write with "no space left", which separates
            // a failed write from a failed creation.
            ASSERT_EQ(symlink("/dev/full", (dir / PaletteFile()).c_str()), 0);
        }
        if (c.pictureToFull) {
            ASSERT_EQ(symlink("/dev/full", (dir / PictureFile()).c_str()), 0);
        }

        std::string palettePart = c.paletteIsDirectory ? "Cannot create pal file!"
                                  : c.paletteToFull    ? "Cannot write pal file!"
                                                       : "";
        std::string picturePart = c.pictureIsDirectory ? "Cannot create bitmap file " + PictureFile() + "!"
                                  : c.pictureToFull    ? "Cannot write bitmap file " + PictureFile() + "!"
                                                       : "";
        const RunResult r = Run({"in.bmp"});
        // A failed palette does not end the run: the picture's step is still announced and tried,
        // so both errors can show in one output.
        EXPECT_EQ(r.output, "Loading bitmap...\n" + Banner() + palettePart + "Produce output file...\n" + picturePart);
        EXPECT_EQ(r.status, 1);
        // The other file is still written in full.
        if (!c.paletteIsDirectory && !c.paletteToFull) {
            EXPECT_EQ(ReadFile(dir / PaletteFile()).size(), 768u);
        }
        if (!c.pictureIsDirectory && !c.pictureToFull) {
            // 5 pixels are 15 bytes, padded to 16, in 5 rows: 134 bytes with the headers.
            EXPECT_EQ(ReadFile(dir / PictureFile()).size(), 54u + 16 * 5);
        }
    }
}

TEST_P(ProgramTest, RunningOutOfMemoryIsReported) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    BmpLayout big;
    big.width = 20000;
    big.height = 20000;  // 1.2 GB of pixels, far over the limit below
    big.writeRows = false;
    WriteFile(dir / "big.bmp", EncodeBmp(big));
    // The limit is 256 MiB. Unlike the huge picture above, this one has dimensions the program
    // accepts, so the run gets as far as asking for the memory.
    const RunResult r = Run({"big.bmp"}, {.addressSpace = std::uint64_t{256} << 20});
    EXPECT_EQ(r.output, "Loading bitmap...\nNot enough memory!\n");
    EXPECT_EQ(r.status, 1);
    ExpectNoOutputFiles();
}

// Standard output is not held back until the end, also through a pipe: the
// first message can be read while the program still waits for its input, a
// FIFO that nobody has opened for writing yet.
TEST_P(ProgramTest, EachMessageIsOutBeforeTheNextStep) {
    // The FIFO must exist before the child starts, or the child would find no file to open.
    ASSERT_EQ(mkfifo((dir / "in.bmp").c_str(), 0600), 0);
    ChildProgram child(GetParam().path, {"in.bmp"}, dir.path());
    // Returns once the program opens the FIFO, which it does after its first message.
    const int fifo = open((dir / "in.bmp").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    // The child now has its input open but no byte to read, so whatever has arrived was written
    // before the picture was loaded. Output held in a buffer would leave this empty.
    EXPECT_EQ(child.OutputSoFar(), "Loading bitmap...\n");
    const Bytes picture = EncodeBmp(RandomPicture(5, 4));
    // 54 + 16 * 4 = 118 bytes fit in the pipe's buffer, so a single write takes them all.
    EXPECT_EQ(write(fifo, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    // Closing the only writing end gives the child its end of file; it has to come before Finish,
    // which waits for the child.
    close(fifo);
    const RunResult r = child.Finish();
    EXPECT_EQ(r.output, Success());
    EXPECT_EQ(r.status, 0);
}

// Fixed outputs for the committed photographs: any change to a single output
// byte, on any build, shows here.
TEST_P(ProgramTest, SamplePhotographsGiveTheirKnownFiles) {
    struct Known {
        const char* label;
        const char* name;
        std::uint64_t act, bmp;  // FNV-1a of each file
    };
    const Known known[] = {
        {"OctQuant", "chelsea.bmp", 0xdeb4f2624446806dull, 0x6fe62573238a27f3ull},
        {"NeuQuant", "chelsea.bmp", 0x1135f1eae90e9b17ull, 0xacb6a9ceac33da0dull},
        {"OctQuant", "astronaut.bmp", 0x07d869d36161ac00ull, 0x46b26faee49f4ca8ull},
        {"NeuQuant", "astronaut.bmp", 0xebf8527b8a6f4d3dull, 0x0103d2bcdd3858afull},
        {"OctQuant", "coffee.bmp", 0x802cf6bb471306bbull, 0xed20d3408ce66cbaull},
        {"NeuQuant", "coffee.bmp", 0x68dc1ea459397bccull, 0x94300b4abad3b3eaull},
    };
    for (const Known& k : known) {
        // Each program is checked against the rows of its own label alone, so a program added to
        // kPrograms needs rows here too.
        if (Label() != k.label) continue;
        SCOPED_TRACE(k.name);
        const RunResult r = Run({std::string(TINTSORT_SAMPLES) + "/" + k.name});
        EXPECT_EQ(r.output, Success());
        EXPECT_EQ(r.status, 0);
        const Bytes act = ReadFile(dir / PaletteFile());
        const Bytes bmp = ReadFile(dir / PictureFile());
        EXPECT_EQ(Fnv1a(act), k.act);
        EXPECT_EQ(Fnv1a(bmp), k.bmp);
        const std::vector<Rgb> palette = ColourTable(act);
        for (const Rgb& p : DecodeWrittenBmp(bmp)) {
            // This holds whatever the hashes say: when the known values change, it still shows
            // whether picture and palette belong together.
            ASSERT_NE(std::find(palette.begin(), palette.end(), p), palette.end());
        }
    }
}

// Runs each test above once per entry of kPrograms.
INSTANTIATE_TEST_SUITE_P(Both, ProgramTest, testing::ValuesIn(kPrograms), ProgramName);

}  // namespace
