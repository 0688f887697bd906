// SPDX-License-Identifier: MIT
// The memory the tintsort program reserves for a picture before it decodes it
// (PeakBytes, which gates the pictures in flight) against what the work on the
// picture holds at its peak, measured by the test's operator new: a row, a
// column and a rectangle, both methods, with diffusion and without, on one
// thread and on several.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert.h"
#include "failing_allocator.h"
#include "memory_budget.h"
#include "png_smallest.h"

namespace {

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

TEST(ProgramMemory, TheReservedBytesCoverThePeakOfEveryShape) {
    // Diffusion's error rows outweigh the fixed costs only in rows of millions
    // of pixels: that one with the faster method alone.
    for (const Shape shape : {Shape{16, 16}, Shape{300, 300}, Shape{1, 200000}, Shape{800, 500}, Shape{4000000, 1}}) {
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            if (shape.width > 1000000 && method == TINTSORT_METHOD_NETWORK) continue;
            for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG})
            for (const int threads : {1, 8}) {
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
                    const EncodedPng png = EncodeSmallestPng(indexed, std::nullopt);
                    peak = budget.PeakBytes();
                }
                EXPECT_LE(peak, PeakBytes({shape.width, shape.height}, 0, dither != TINTSORT_DITHER_NONE, threads));
            }
        }
    }
}

}  // namespace
