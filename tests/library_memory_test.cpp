// SPDX-License-Identifier: MIT
// Running out of memory at any allocation of a call: the call returns
// TINTSORT_OUT_OF_MEMORY, leaves its output untouched and frees everything it
// took (counted here; LeakSanitizer looks again in the sanitized builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "library_support.h"

namespace {

// A first run of each case with an unlimited budget counts its allocations; the case is then
// repeated once for each of them, with the budget ending just before that allocation.
TEST(LibraryMemory, EveryFailingAllocationGivesTheStatusAndLeaksNothing) {
    constexpr int kWidth = 37;
    constexpr int kHeight = 23;
    const std::vector<Rgb> pixels = RandomPixels(kWidth * kHeight, 21);
    const LaidOutPicture packed(pixels, kWidth, kHeight, kLayoutCases[0]);
    const LaidOutPicture converted(pixels, kWidth, kHeight, kLayoutCases[7]);
    // The quantize cases pick their images out of this array by start and count: two with 1 is the
    // packed picture, two + 1 with 1 the converted one, two with 2 both in one call.
    const tintsort_image two[] = {packed.image(), converted.image()};
    Bytes palette;
    for (const Rgb& e : RandomPixels(24, 3)) palette.insert(palette.end(), {e.red, e.green, e.blue});
    const auto entries = static_cast<std::int32_t>(palette.size() / 3);
    tintsort_options sampled;
    tintsort_options_init(&sampled);
    sampled.sample_factor = 7;
    // A listener makes the remap fill a buffer of its own first.
    tintsort_options listened;
    tintsort_options_init(&listened);
    listened.progress = [](void*, double) { return 0; };

    using Call = std::function<tintsort_status(std::uint8_t*)>;
    // Captures by value, as the parameters are gone when the call is made. Only the pointers are
    // copied, so the image array and the options must outlive the cases, as these locals of the
    // test do.
    auto quantize = [](const tintsort_image* images, std::size_t count, tintsort_method method,
                       const tintsort_options* options) -> Call {
        return [=](std::uint8_t* out) { return tintsort_quantize(images, count, method, options, out); };
    };
    auto remap = [&](const LaidOutPicture& picture, tintsort_dither dither, const tintsort_options* options) -> Call {
        // dither and options are parameters of the outer lambda and must be copied; picture,
        // palette and entries are reached by reference and live as long as the test.
        return [&, dither, options](std::uint8_t* out) {
            return tintsort_remap(&picture.image(), palette.data(), entries, dither, options, out);
        };
    };
    struct Case {
        const char* name;
        Call call;
        std::size_t outputBytes;
    };
    const std::size_t indexBytes = pixels.size();
    const Case cases[] = {
        {"box_split_in_place", quantize(two, 1, TINTSORT_METHOD_BOX_SPLIT, nullptr), TINTSORT_PALETTE_BYTES},
        {"box_split_converted", quantize(two + 1, 1, TINTSORT_METHOD_BOX_SPLIT, nullptr), TINTSORT_PALETTE_BYTES},
        {"box_split_two_images", quantize(two, 2, TINTSORT_METHOD_BOX_SPLIT, nullptr), TINTSORT_PALETTE_BYTES},
        {"network_in_place", quantize(two, 1, TINTSORT_METHOD_NETWORK, nullptr), TINTSORT_PALETTE_BYTES},
        {"network_converted_sampled", quantize(two + 1, 1, TINTSORT_METHOD_NETWORK, &sampled), TINTSORT_PALETTE_BYTES},
        {"remap_in_place", remap(packed, TINTSORT_DITHER_NONE, nullptr), indexBytes},
        {"remap_converted", remap(converted, TINTSORT_DITHER_NONE, nullptr), indexBytes},
        {"remap_listened", remap(converted, TINTSORT_DITHER_NONE, &listened), indexBytes},
        {"diffused_in_place", remap(packed, TINTSORT_DITHER_FLOYD_STEINBERG, nullptr), indexBytes},
        {"diffused_converted_listened", remap(converted, TINTSORT_DITHER_FLOYD_STEINBERG, &listened), indexBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outputBytes, kCanary);
        std::size_t needed = 0;
        {
            // Lives only in this block, so that the counts cover the call and not the buffer
            // allocated above.
            const AllocationBudget unlimited(AllocationBudget::kUnlimited);
            ASSERT_EQ(c.call(out.data()), TINTSORT_OK);
            needed = unlimited.Allocations();
            EXPECT_EQ(unlimited.Frees(), needed);
        }
        // With needed = 3 the budgets are 0, 1 and 2, failing the first, second and third
        // allocation in turn.
        for (std::size_t allowed = 0; allowed < needed; ++allowed) {
            SCOPED_TRACE("allocation " + std::to_string(allowed) + " of " + std::to_string(needed) + " fails");
            // The unlimited run has filled the buffer, so it needs its canary back before an
            // untouched output can be told from a written one.
            std::fill(out.begin(), out.end(), kCanary);
            // Declared outside the block to carry the results out of it: the checks below may
            // allocate for their messages, and must do so after the budget has ended.
            tintsort_status status;
            std::size_t allocations, frees;
            {
                const AllocationBudget budget(allowed);
                status = c.call(out.data());
                allocations = budget.Allocations();
                frees = budget.Frees();
            }
            EXPECT_EQ(status, TINTSORT_OUT_OF_MEMORY);
            // Equal to the budget: the call got as far as the allocation meant to fail, and the
            // refused request is not counted.
            EXPECT_EQ(allocations, allowed);
            EXPECT_EQ(frees, allocations);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return b == kCanary; }));
        }
    }
}

}  // namespace
