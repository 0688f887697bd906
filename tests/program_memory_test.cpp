// SPDX-License-Identifier: MIT
// The memory the tintsort program reserves for a picture before it decodes it
// (PeakBytes, which gates the pictures in flight) against what the work on the
// picture holds at its peak, measured by the test's operator new: a row, a
// column and a rectangle, both methods, with diffusion and without, without
// alpha and with, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "build_speed.h"
#include "convert.h"
#include "decode.h"
#include "failing_allocator.h"
#include "memory_budget.h"
#include "png_smallest.h"

namespace {

#ifndef TINTSORT_VECTOR
#error "the library's TINTSORT_VECTOR definition is missing"
#endif
constexpr bool kVectorPaths = TINTSORT_VECTOR != 0;

using namespace tintsort::program;

struct Shape {
    std::int32_t width;
    std::int32_t height;
};

// Every pixel differs from its neighbours, so the palette fills and diffusion
// has errors to carry.
void Fill(Picture& picture) {
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 7 + y * 3);
            row[3 * x + 1] = static_cast<std::uint8_t>(x * 13 + y * 5);
            row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) * 11);
        }
    }
}

// The same colours with alpha: `translucentShare` pixels in 8 translucent
// (their alphas varied), one transparent, the rest opaque.
void FillWithAlpha(Picture& picture, int translucentShare) {
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x) {
            std::uint8_t* p = row + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<std::uint8_t>(x * 13 + y * 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 11);
            const int place = (x + 3 * y) % 8;
            const int alpha = place == 0 ? 0 : place <= translucentShare ? 1 + (x * 5 + y) % 254 : 255;
            p[3] = static_cast<std::uint8_t>(alpha);
        }
    }
}

TEST(ProgramMemory, TheReservedBytesCoverThePeakOfPicturesWithAlpha) {
    // Mostly opaque with translucent edges, and mostly translucent; past the
    // remap's grid the pixels' own costs show, in a picture the faster method
    // alone takes, also with translucent pixels just past a power of two
    // (2^21 + 1280), where vectors grown by doubling hold twice their pixels.
    // Slow builds take the two smallest.
    const Shape pastPowerOfTwo{2048, 1171};
    std::vector<Shape> shapes{Shape{16, 16}, Shape{300, 300}};
    if (!kSlowBuild) shapes.insert(shapes.end(), {Shape{1, 200000}, Shape{2000, 1500}, pastPowerOfTwo});
    for (const Shape shape : shapes) {
        for (const int translucentShare : {1, 7}) {
            // Only its mostly translucent version is past the power of two.
            if (shape.height == pastPowerOfTwo.height && translucentShare != 7) continue;
            for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
                if (shape.width * shape.height > 1000000 && method == TINTSORT_METHOD_NETWORK) continue;
                for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_DAMPED}) {
                    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", " +
                                 std::to_string(translucentShare) + " in 8 translucent, method " +
                                 std::to_string(method) + ", dither " + std::to_string(dither));
                    Settings settings;
                    settings.method = method;
                    settings.dither = dither;
                    // One pass holds what 64 would, in a fraction of the time.
                    settings.refinePasses = 1;
                    std::size_t peak = 0;
                    {
                        const AllocationBudget budget(AllocationBudget::kUnlimited);
                        Picture picture({shape.width, shape.height}, true);
                        FillWithAlpha(picture, translucentShare);
                        const Palette palette = Quantize({picture.Image()}, settings, nullptr);
                        IndexedPicture indexed{shape.width, shape.height, Remap(picture, palette, settings, nullptr),
                                               palette};
                        KeepUsedEntries(indexed);
                        const EncodedPng png = EncodeIndexedPng(indexed, kDefaultCompressionLevel);
                        peak = budget.PeakBytes();
                    }
                    const bool diffused = dither != TINTSORT_DITHER_NONE;
                    EXPECT_LE(peak, PeakBytes({shape.width, shape.height}, 0, diffused, true));
                    // With no opaque pixels there is no grid over the colour
                    // cube: past a million pixels the bytes a pixel alone
                    // cover the peak.
                    if (translucentShare == 7 && shape.width * shape.height > 1000000) {
                        EXPECT_LE(peak, PeakBytes({shape.width, shape.height}, 0, diffused, true) -
                                            PeakBytes({1, 1}, 0, false, true));
                    }
                }
            }
        }
    }
}

// Diffusion's error rows outweigh the fixed costs only in rows of millions of
// pixels: those with the faster method alone. On several threads a few such
// rows hold each thread's error rows and the ring they share (8 million
// pixels: not in slow builds). A case per shape and thread count, so that
// CTest runs them side by side: each measures its own process's allocations.
struct ShapeOnThreads {
    Shape shape;
    int threads;
};

std::vector<ShapeOnThreads> ShapesOnThreads() {
    std::vector<Shape> shapes{Shape{16, 16}, Shape{300, 300}, Shape{1, 200000}, Shape{800, 500}, Shape{4000000, 1}};
    if (!kSlowBuild) shapes.push_back(Shape{1000000, 8});
    std::vector<ShapeOnThreads> cases;
    for (const Shape shape : shapes)
        for (const int threads : {1, 8}) cases.push_back({shape, threads});
    return cases;
}

// What CTest's list shows of a case, rather than its bytes.
void PrintTo(const ShapeOnThreads& c, std::ostream* out) {
    *out << c.shape.width << " x " << c.shape.height << " on " << c.threads << (c.threads == 1 ? " thread" : " threads");
}

class EveryShape : public testing::TestWithParam<ShapeOnThreads> {};

TEST_P(EveryShape, TheReservedBytesCoverThePeak) {
    const Shape shape = GetParam().shape;
    const int threads = GetParam().threads;
    for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
        if (shape.width >= 1000000 && method == TINTSORT_METHOD_NETWORK) continue;
        for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG}) {
            SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", method " +
                         std::to_string(method) + ", dither " + std::to_string(dither) + ", threads " +
                         std::to_string(threads));
            Settings settings;
            settings.method = method;
            settings.dither = dither;
            settings.threads = threads;
            std::size_t peak = 0;
            {
                const AllocationBudget budget(AllocationBudget::kUnlimited);
                Picture picture({shape.width, shape.height});
                Fill(picture);
                const Palette palette = Quantize({picture.Image()}, settings, nullptr);
                IndexedPicture indexed{shape.width, shape.height, Remap(picture, palette, settings, nullptr), palette};
                KeepUsedEntries(indexed);
                const EncodedPng png = EncodeSmallestPng(indexed, std::nullopt, threads);
                peak = budget.PeakBytes();
            }
            EXPECT_LE(peak, PeakBytes({shape.width, shape.height}, 0, dither != TINTSORT_DITHER_NONE, false, threads));
        }
    }
}

std::string ShapeOnThreadsName(const testing::TestParamInfo<ShapeOnThreads>& info) {
    return std::to_string(info.param.shape.width) + "x" + std::to_string(info.param.shape.height) + "On" +
           std::to_string(info.param.threads) + "Threads";
}

INSTANTIATE_TEST_SUITE_P(ProgramMemory, EveryShape, testing::ValuesIn(ShapesOnThreads()), ShapeOnThreadsName);

// Pictures of many colours, each repeated `repeats` times in a row, refined
// over the tally of their distinct colours (its largest with a colour in 3
// pixels, near the share where refinement gives it up) or, a colour in 2
// pixels or in 1, pixel by pixel.
TEST(ProgramMemory, TheReservedBytesCoverTheTallyOfPicturesOfManyColours) {
    const std::vector<Shape> shapes = kSlowBuild ? std::vector<Shape>{Shape{700, 500}} : std::vector<Shape>{Shape{700, 500}, Shape{2000, 1500}};
    for (const Shape shape : shapes) {
        for (const int repeats : {1, 2, 3, 9}) {
            // The peak does not hang on the kernels, but a build without the
            // vector paths refines a large picture pixel by pixel ten times
            // as slowly: there the large one is measured where it is tallied.
            if (!kVectorPaths && shape.width > 700 && repeats < 3) continue;
            SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", each colour " +
                         std::to_string(repeats) + " times");
            Settings settings;
            settings.dither = TINTSORT_DITHER_NONE;
            std::size_t peak = 0;
            {
                const AllocationBudget budget(AllocationBudget::kUnlimited);
                Picture picture({shape.width, shape.height});
                for (std::int32_t y = 0; y < shape.height; ++y) {
                    std::uint8_t* row = picture.Row(y);
                    for (std::int32_t x = 0; x < shape.width; ++x) {
                        // A colour per run, spread over the cube: distinct runs, distinct colours.
                        const std::uint32_t colour =
                            ((static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(shape.width) + static_cast<std::uint32_t>(x)) /
                             static_cast<std::uint32_t>(repeats)) * 40503u & 0xFFFFFFu;
                        row[3 * x] = static_cast<std::uint8_t>(colour >> 16);
                        row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                        row[3 * x + 2] = static_cast<std::uint8_t>(colour);
                    }
                }
                const Palette palette = Quantize({picture.Image()}, settings, nullptr);
                IndexedPicture indexed{shape.width, shape.height, Remap(picture, palette, settings, nullptr), palette};
                KeepUsedEntries(indexed);
                const EncodedPng png = EncodeSmallestPng(indexed, std::nullopt, 1);
                peak = budget.PeakBytes();
            }
            EXPECT_LE(peak, PeakBytes({shape.width, shape.height}, 0, false, false));
        }
    }
}

// A PNG's signature, its IHDR of colour type `type` and the chunks named,
// each with `length` bytes of data (CRCs left 0: the probe reads no CRC).
std::vector<std::uint8_t> PngWith(std::uint8_t type, const std::vector<std::string>& chunks, std::uint32_t length = 3) {
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 0, 0, 5, 0, 0, 0, 7, 8, type, 0, 0, 0, 0, 0, 0, 0};
    for (const std::string& name : chunks) {
        const std::uint8_t frame[] = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        file.insert(file.end(), frame, frame + 4);
        file.insert(file.end(), name.begin(), name.end());
        file.insert(file.end(), std::size_t{length} < 64 ? length + 4 : 4, 0);
    }
    return file;
}

TEST(ProgramMemory, FilesThatMayHoldAlphaAreTold) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        bool alpha;
    };
    std::vector<std::uint8_t> cut = PngWith(6, {});
    cut.resize(20);
    const Case cases[] = {
        {"truecolour with alpha", PngWith(6, {"IDAT", "IEND"}), true},
        {"grey with alpha", PngWith(4, {"IDAT"}), true},
        {"truecolour", PngWith(2, {"IDAT", "IEND"}), false},
        {"palette with tRNS", PngWith(3, {"PLTE", "tRNS", "IDAT"}), true},
        {"grey with tRNS after other chunks", PngWith(0, {"gAMA", "pHYs", "tRNS", "IDAT"}), true},
        {"tRNS after the pixel data", PngWith(2, {"IDAT", "tRNS"}), false},
        {"a chunk longer than the file", PngWith(2, {"gAMA", "tRNS"}, 0xFFFFFFF0u), false},
        {"cut short", cut, false},
        {"BMP", {'B', 'M', 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(MayHaveAlpha(c.file), c.alpha) << c.name;
}

}  // namespace
