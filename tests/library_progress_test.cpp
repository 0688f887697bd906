// SPDX-License-Identifier: MIT
// The progress callback: rising fractions from 0 to 1 without changing the
// result, and a stop at any report cancels the call with its output untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library_support.h"

namespace {

// Records every fraction; asks to stop at report number `stopAt`.
struct Listener {
    std::vector<double> fractions;
    // No report can have this number, so a listener left as it is never asks to stop.
    std::size_t stopAt = SIZE_MAX;

    // Static, so that it fits the C callback pointer; the listener comes back through `user`. The
    // fraction is stored before the test, so size() - 1 is this report's number counted from 0:
    // with stopAt 0 the first report gives 1 - 1 == 0 and returns 1.
    static int Report(void* user, double fraction) {
        auto* self = static_cast<Listener*>(user);
        self->fractions.push_back(fraction);
        return self->fractions.size() - 1 == self->stopAt ? 1 : 0;
    }
    // The options keep a pointer to this listener, so it must stay in place and outlive each call
    // made with them.
    tintsort_options Options() {
        tintsort_options o;
        tintsort_options_init(&o);
        o.progress = Report;
        o.progress_user = this;
        return o;
    }
};

struct Work {
    const char* name;
    std::function<CallResult(const tintsort_image&, const tintsort_options*)> call;
};

std::vector<Work> Works() {
    // 40 random colours as 120 bytes in r, g, b order. The remap entries below capture them by
    // copy, because their lambdas run after this function has returned.
    const Bytes palette = [] {
        Bytes p;
        for (const Rgb& e : RandomPixels(40, 9)) p.insert(p.end(), {e.red, e.green, e.blue});
        return p;
    }();
    return {
        {"box_split", [](const tintsort_image& i, const tintsort_options* o) { return Quantize(i, TINTSORT_METHOD_BOX_SPLIT, o); }},
        {"network", [](const tintsort_image& i, const tintsort_options* o) { return Quantize(i, TINTSORT_METHOD_NETWORK, o); }},
        {"network_sampling_7", [](const tintsort_image& i, const tintsort_options* o) {
             // Works on a copy, so the caller's callback and user pointer survive and its const
             // options stay as they are. With null options the defaults stand in, so the runs with
             // and without a listener both use the factor 7 and can be compared.
             tintsort_options sparse;
             tintsort_options_init(&sparse);
             if (o != nullptr) sparse = *o;
             sparse.sample_factor = 7;
             return Quantize(i, TINTSORT_METHOD_NETWORK, &sparse);
         }},
        {"remap", [palette](const tintsort_image& i, const tintsort_options* o) { return Remap(i, palette, TINTSORT_DITHER_NONE, o); }},
        {"remap_diffused", [palette](const tintsort_image& i, const tintsort_options* o) {
             return Remap(i, palette, TINTSORT_DITHER_FLOYD_STEINBERG, o);
         }},
    };
}

// A part of a photograph in a layout the remap converts, and one in the
// layout it reads in place; one whose rows are not a multiple of the reports'.
struct Picture {
    const char* name;
    // `top` is the row of the sample picture where the part begins.
    int width, height, top;
    LayoutCase layout;
};

const Picture kPictures[] = {{"photo_part_bgra", 120, 90, 150, kLayoutCases[3]},
                             {"one_row_rgb", 500, 1, 150, kLayoutCases[0]},
                             {"389_rows_rgb", 40, 389, 0, kLayoutCases[0]}};

std::vector<Rgb> PixelsOf(const Picture& p) {
    // The sample is 600 pixels wide and each part starts at column 100, so the 500 pixels of the
    // one-row case end exactly at the right edge.
    return Crop(SamplePixels("coffee.bmp"), 600, 100, p.top, p.width, p.height);
}

TEST(LibraryProgress, FractionsRiseWithinZeroToOneAndLeaveTheResultAlone) {
    for (const Picture& p : kPictures) {
        const LaidOutPicture laid(PixelsOf(p), p.width, p.height, p.layout);
        for (const Work& w : Works()) {
            SCOPED_TRACE(std::string(p.name) + ", " + w.name);
            Listener listener;
            const tintsort_options options = listener.Options();
            const CallResult heard = w.call(laid.image(), &options);
            // Null options mean no callback at all, which makes this the reference output.
            const CallResult unheard = w.call(laid.image(), nullptr);
            ASSERT_EQ(heard.status, TINTSORT_OK);
            EXPECT_EQ(heard.output, unheard.output);
            ASSERT_FALSE(listener.fractions.empty());
            EXPECT_GE(listener.fractions.front(), 0.0);
            EXPECT_EQ(listener.fractions.back(), 1.0);
            // Equal neighbours pass too: a fraction may repeat but not fall.
            EXPECT_TRUE(std::is_sorted(listener.fractions.begin(), listener.fractions.end()));
        }
    }
}

TEST(LibraryProgress, AStopAtAnyReportCancelsAndWritesNothing) {
    for (const Picture& p : kPictures) {
        const LaidOutPicture laid(PixelsOf(p), p.width, p.height, p.layout);
        for (const Work& w : Works()) {
            Listener counted;
            const tintsort_options all = counted.Options();
            // A full run first, to learn how many reports this pair of picture and call makes. The
            // stop numbers below rest on the call reporting equally often when repeated: 10
            // reports give stops at 0, 5 and 9, a single one gives 0 three times.
            ASSERT_EQ(w.call(laid.image(), &all).status, TINTSORT_OK);
            const std::size_t reports = counted.fractions.size();
            // The first, one between, and the last report.
            for (const std::size_t stopAt : {std::size_t{0}, reports / 2, reports - 1}) {
                SCOPED_TRACE(std::string(p.name) + ", " + w.name + ", stop at report " + std::to_string(stopAt));
                Listener listener;
                listener.stopAt = stopAt;
                const tintsort_options options = listener.Options();
                const CallResult r = w.call(laid.image(), &options);
                // Holds for the last report as well: a stop asked for at fraction 1 still cancels.
                EXPECT_EQ(r.status, TINTSORT_CANCELLED);
                // The helpers fill the output with kCanary before the call, so a different byte
                // here was written by the cancelled call.
                EXPECT_TRUE(std::all_of(r.output.begin(), r.output.end(), [](unsigned char b) { return b == kCanary; }));
                // Once told to stop, the call reports no more.
                EXPECT_EQ(listener.fractions.size(), stopAt + 1);
            }
        }
    }
}

}  // namespace
