// SPDX-License-Identifier: MIT
// The library against the classic programs: for the same pixels, in any
// layout and stride, tintsort_quantize gives the colour table a program
// writes, and tintsort_remap without diffusion the picture it writes.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bitmap.h"
#include "library_support.h"
#include "program_fixture.h"

namespace {

struct Picture {
    int width;
    int height;
    std::vector<Rgb> pixels;  // top row first
};

// A failed load is recorded as a test failure but does not end the test, since ADD_FAILURE does
// not return. The pixels are copied out because the bitmap is gone when the function returns.
Picture Sample(const std::string& name) {
    Bitmap photo;
    const std::string path = std::string(TINTSORT_SAMPLES) + "/" + name + ".bmp";
    if (!photo.Load(path.c_str())) ADD_FAILURE() << "cannot load " << path;
    // One factor is widened first, so the product is computed in std::size_t.
    const std::size_t count = std::size_t{photo.width} * photo.height;
    return {static_cast<int>(photo.width), static_cast<int>(photo.height), std::vector<Rgb>(photo.pixels, photo.pixels + count)};
}

// A photograph whole, read in place; parts of each photograph and small
// pictures, where the quantizers' schedules and loops reach their ends, in
// every layout. (A whole photograph costs seconds per run in the sanitized
// builds, in the programs as in the library.)
struct PictureCase {
    const char* name;
    // A function rather than a picture, so that photographs are loaded inside the running test and
    // not while the static table is set up.
    Picture (*make)();
    const LayoutCase* onlyLayout;  // nullptr: every layout
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would appear as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// Size and seed are template arguments because make is a plain function pointer, which can carry
// no captured values.
template <int width, int height, std::uint32_t seed>
Picture Random() {
    return {width, height, RandomPixels(width * height, seed)};
}

// x and y are the left column and top row of the part within the whole photograph, which is loaded
// anew for each call.
template <int width, int height>
Picture PhotographPart(const char* name, int x, int y) {
    const Picture whole = Sample(name);
    return {width, height, Crop(whole.pixels, whole.width, x, y, width, height)};
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores. The pictures of 9 x 11 = 99 and 10 x 10 = 100 pixels lie on either side of a
// count of 100.
const PictureCase kPictures[] = {
    {"chelsea", [] { return Sample("chelsea"); }, &kLayoutCases[0]},
    {"astronaut_part", [] { return PhotographPart<96, 64>("astronaut", 200, 100); }, nullptr},
    {"chelsea_part", [] { return PhotographPart<64, 48>("chelsea", 200, 100); }, nullptr},
    {"coffee_part", [] { return PhotographPart<80, 72>("coffee", 250, 150); }, nullptr},
    {"retina_part", [] { return PhotographPart<72, 80>("retina", 600, 500); }, nullptr},
    {"one_pixel", Random<1, 1, 1>, nullptr},
    {"empty_0x5", [] { return Picture{0, 5, {}}; }, nullptr},
    {"empty_7x0", [] { return Picture{7, 0, {}}; }, nullptr},
    {"one_row_7x1", Random<7, 1, 2>, nullptr},
    {"one_column_1x9", Random<1, 9, 3>, nullptr},
    {"one_colour_40x30", [] { return Picture{40, 30, std::vector<Rgb>(1200, Rgb{200, 100, 50})}; }, nullptr},
    {"odd_3x5", Random<3, 5, 4>, nullptr},
    {"pixels_99", Random<9, 11, 5>, nullptr},
    {"pixels_100", Random<10, 10, 6>, nullptr},
};

// What a program wrote for a picture: its colour table and mapped pixels.
struct ProgramOutput {
    Bytes palette;
    std::vector<Rgb> mapped;
};

// Runs the program inside a scratch directory, where it finds its input by a relative name and
// leaves its files. Both are read into memory before the directory object is destroyed. A non-zero
// exit is only recorded here, as the ASSERT macros cannot be used in a function that returns a
// value.
ProgramOutput RunOn(const Program& program, const Picture& picture) {
    ScratchDir dir;
    BmpLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.pixels = picture.pixels;
    WriteFile(dir / "in.bmp", EncodeBmp(layout));
    const RunResult run = RunProgram(program.path, {"in.bmp"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    return {ReadFile(dir / program.PaletteFile()), DecodeWrittenBmp(ReadFile(dir / program.PictureFile()))};
}

struct Method {
    const Program& program;
    tintsort_method method;
};

// Pairs by position: the order of kPrograms decides which program each library method is held
// against.
const Method kMethods[] = {{kPrograms[0], TINTSORT_METHOD_BOX_SPLIT}, {kPrograms[1], TINTSORT_METHOD_NETWORK}};

class LibraryAgainstPrograms : public testing::TestWithParam<PictureCase> {};

// Each program runs once per picture and its output serves for all layouts, since the layout
// changes only how the library is handed the same pixels.
TEST_P(LibraryAgainstPrograms, PaletteAndRemapEqualTheProgramsFiles) {
    const Picture picture = GetParam().make();
    const LayoutCase* only = GetParam().onlyLayout;
    const std::vector<LayoutCase> layouts =
        only != nullptr ? std::vector<LayoutCase>{*only} : std::vector<LayoutCase>(std::begin(kLayoutCases), std::end(kLayoutCases));
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.program.label);
        const ProgramOutput wanted = RunOn(m.program, picture);
        // Fatal, because the table is handed to Remap below as a full palette.
        ASSERT_EQ(wanted.palette.size(), std::size_t{TINTSORT_PALETTE_BYTES});
        for (const LayoutCase& layout : layouts) {
            SCOPED_TRACE(layout.name);
            const LaidOutPicture laid(picture.pixels, picture.width, picture.height, layout);
            const CallResult palette = Quantize(laid.image(), m.method);
            ASSERT_EQ(palette.status, TINTSORT_OK);
            EXPECT_EQ(palette.output, wanted.palette);
            // Maps with the program's table rather than the library's own, so that a wrong palette
            // above does not also show up as a wrong remap.
            const CallResult indexes = Remap(laid.image(), wanted.palette, TINTSORT_DITHER_NONE);
            ASSERT_EQ(indexes.status, TINTSORT_OK);
            // Indexes are turned into colours first, as the program's picture is held as colours;
            // two indexes of equal entries therefore count as the same. The plain comparison
            // inside EXPECT_TRUE keeps a failure from printing the pixel vectors.
            EXPECT_TRUE(ColoursOf(indexes.output, wanted.palette) == wanted.mapped);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LibraryAgainstPrograms, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });

// Images in the order given are one pixel sequence: the palette of several
// images, of any layouts and sizes, empty ones among them, is that of their
// pixels in a single row.
TEST(LibraryQuantize, SeveralImagesQuantizeAsTheirPixelsInOne) {
    struct Part {
        std::vector<Rgb> pixels;
        int width, height;
    };
    const Picture photo = PhotographPart<200, 150>("chelsea", 150, 100);
    // Rows from up to but not including to, at full width: band(70, 71) is a single row of 200
    // pixels.
    auto band = [&](int from, int to) {
        return Part{Crop(photo.pixels, photo.width, 0, from, photo.width, to - from), photo.width, to - from};
    };
    // The width doubles as the seed, so parts of different widths get different pixel sequences.
    auto random = [](int width, int height) {
        return Part{RandomPixels(width * height, static_cast<std::uint32_t>(width)), width, height};
    };
    // The bands meet at rows 1, 70 and 71 and cover all 150 rows once, in order. The widths add up
    // to 35 + 26 + 0 + 1 + 180 = 242 pixels.
    const std::pair<const char*, std::vector<Part>> cases[] = {
        {"bands", {{{}, 0, 3}, band(0, 1), band(1, 70), {{}, photo.width, 0}, band(70, 71), band(71, 150)}},
        {"widths", {random(7, 5), random(13, 2), {{}, 4, 0}, random(1, 1), random(60, 3)}},
    };
    for (const auto& [name, parts] : cases) {
        // Held by pointer, so the pictures keep their addresses while the vector grows; they must
        // live until the Quantize calls below are done.
        std::vector<std::unique_ptr<LaidOutPicture>> laid;
        std::vector<tintsort_image> images;
        std::vector<Rgb> row;
        for (const Part& part : parts) {
            // Reads the count before the push, so the first part gets layout 0, the next layout 1,
            // and so on, starting over when the layouts run out.
            const LayoutCase& layout = kLayoutCases[laid.size() % std::size(kLayoutCases)];
            laid.push_back(std::make_unique<LaidOutPicture>(part.pixels, part.width, part.height, layout));
            images.push_back(laid.back()->image());
            row.insert(row.end(), part.pixels.begin(), part.pixels.end());
        }
        // All pixels as one packed row, 242 wide for the widths case and 200 x 150 = 30000 for the
        // bands.
        const LaidOutPicture one(row, static_cast<int>(row.size()), 1, kLayoutCases[0]);
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            SCOPED_TRACE(std::string(name) + (method == TINTSORT_METHOD_BOX_SPLIT ? ", box split" : ", network"));
            const CallResult separate = Quantize(images, method);
            const CallResult joined = Quantize(one.image(), method);
            ASSERT_EQ(separate.status, TINTSORT_OK);
            ASSERT_EQ(joined.status, TINTSORT_OK);
            EXPECT_EQ(separate.output, joined.output);
        }
    }
}

}  // namespace
