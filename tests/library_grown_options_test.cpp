// SPDX-License-Identifier: MIT
// Options that grow: this executable's library was built with a longer
// tintsort_options than the header the test is compiled with. Callers of
// this header and of 1.1 find their own bytes filled with the defaults, and
// every byte past them as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library_support.h"

namespace {

// The options as header 1.1 laid them out; later headers keep these fields
// where they are.
struct OptionsOf11 {
    std::size_t size;
    std::int32_t sample_factor;
    tintsort_progress_fn progress;
    void* progress_user;
};
static_assert(offsetof(OptionsOf11, sample_factor) == offsetof(tintsort_options, sample_factor));
static_assert(offsetof(OptionsOf11, progress) == offsetof(tintsort_options, progress));
static_assert(offsetof(OptionsOf11, progress_user) == offsetof(tintsort_options, progress_user));

// A caller's options followed by bytes the library must not write.
struct Caller {
    alignas(tintsort_options) unsigned char bytes[sizeof(tintsort_options) + 64];
    Caller() { std::memset(bytes, kCanary, sizeof bytes); }
    tintsort_options* options() { return reinterpret_cast<tintsort_options*>(bytes); }
    bool UntouchedFrom(std::size_t start) const {
        for (std::size_t i = start; i < sizeof bytes; ++i) {
            if (bytes[i] != kCanary) return false;
        }
        return true;
    }
    OptionsOf11 Read11() const {
        OptionsOf11 o;
        std::memcpy(&o, bytes, sizeof o);
        return o;
    }
};

void ExpectDefaults(const OptionsOf11& o, std::size_t size) {
    EXPECT_EQ(o.size, size);
    EXPECT_EQ(o.sample_factor, TINTSORT_MIN_SAMPLE_FACTOR);
    EXPECT_EQ(o.progress, nullptr);
    EXPECT_EQ(o.progress_user, nullptr);
}

// Options that work: the network's palette as with no options at all.
void ExpectTheDefaultPalette(const tintsort_options* options) {
    const std::vector<Rgb> pixels = RandomPixels(60 * 40, 3);
    const LaidOutPicture picture(pixels, 60, 40, kLayoutCases[0]);
    const CallResult wanted = Quantize(picture.image(), TINTSORT_METHOD_NETWORK);
    const CallResult got = Quantize(picture.image(), TINTSORT_METHOD_NETWORK, options);
    ASSERT_EQ(got.status, TINTSORT_OK);
    EXPECT_EQ(got.output, wanted.output);
}

TEST(LibraryGrownOptions, ACallerOfHeader11GetsThe11Layout) {
    Caller caller;
    (tintsort_options_init)(caller.options());  // the function a 1.1 caller was linked with
    EXPECT_TRUE(caller.UntouchedFrom(sizeof(OptionsOf11)));
    ExpectDefaults(caller.Read11(), sizeof(OptionsOf11));
    ExpectTheDefaultPalette(caller.options());
}

TEST(LibraryGrownOptions, ACallerOfThisHeaderGetsItsOwnSize) {
    Caller caller;
    tintsort_options_init(caller.options());
    EXPECT_TRUE(caller.UntouchedFrom(sizeof(tintsort_options)));
    ExpectDefaults(caller.Read11(), sizeof(tintsort_options));
    ExpectTheDefaultPalette(caller.options());
}

// Any size: its bytes zeroed, then each field that lies wholly within them set.
TEST(LibraryGrownOptions, EverySizeFillsItsBytesAndNoMore) {
    for (std::size_t size = 0; size <= sizeof(tintsort_options) + 16; ++size) {
        SCOPED_TRACE(size);
        Caller caller;
        tintsort_options_init_sized(caller.options(), size);
        Caller wanted;
        std::memset(wanted.bytes, 0, size);
        if (size >= sizeof(std::size_t)) std::memcpy(wanted.bytes, &size, sizeof size);
        const std::int32_t factor = TINTSORT_MIN_SAMPLE_FACTOR;
        if (size >= offsetof(OptionsOf11, sample_factor) + sizeof factor) {
            std::memcpy(wanted.bytes + offsetof(OptionsOf11, sample_factor), &factor, sizeof factor);
        }
        const std::int32_t threads = 1;
        if (size >= offsetof(tintsort_options, threads) + sizeof threads) {
            std::memcpy(wanted.bytes + offsetof(tintsort_options, threads), &threads, sizeof threads);
        }
        EXPECT_EQ(Bytes(caller.bytes, caller.bytes + sizeof caller.bytes), Bytes(wanted.bytes, wanted.bytes + sizeof wanted.bytes));
    }
    tintsort_options_init_sized(nullptr, sizeof(tintsort_options));  // writes nothing, and returns
    (tintsort_options_init)(nullptr);
}

}  // namespace
