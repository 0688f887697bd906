// SPDX-License-Identifier: MIT
// The boundary of the C interface: every malformed call is refused with its
// status before anything is read or written, pictures past the size limit
// are refused without touching their pixels, and the status sentences and
// version agree with the header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library_support.h"

namespace {

// A small valid picture each case bends one field of.
constexpr int kWidth = 5;
// Gives 5 x 4 = 20 pixels, and so 20 index bytes for a remap.
constexpr int kHeight = 4;

// The arguments of a quantize call and of a remap call in one record, so that one bend is judged
// by both. Statuses turns an empty images vector and the two null flags into the null pointers it
// passes.
struct Call {
    std::vector<tintsort_image> images;
    // Kept apart from images.size(): a case can claim 0 images behind a good pointer, or clear the
    // vector and leave a count of 2 beside a null one.
    std::size_t imageCount;
    int method = TINTSORT_METHOD_BOX_SPLIT;  // a tintsort_method, or a value outside it
    tintsort_options options;
    // When false, both calls get a null options pointer, whatever options holds.
    bool withOptions = true;
    // 16 entries of three bytes. A case that claims more than 16 has to grow this as well, so that
    // the buffer still holds what paletteSize says.
    Bytes palette = Bytes(3 * 16, 40);
    std::int32_t paletteSize = 16;
    int dither = TINTSORT_DITHER_FLOYD_STEINBERG;
    // Touches only the palette that remap reads; nullOutput takes away the buffer that each of the
    // two calls writes.
    bool nullPalette = false;
    bool nullOutput = false;
};

// Holds one picture that passes the checks. A test takes a Call from Valid, bends it, and hands it
// to Statuses, which makes both library calls and looks at their output buffers.
class LibraryArguments : public testing::Test {
protected:
    // The stride cases count four bytes a pixel, so they depend on this layout case being a 4-byte
    // one: with 3-byte pixels a stride of 19 would be long enough for a row of 5.
    LibraryArguments() : pixels(RandomPixels(kWidth * kHeight, 1), kWidth, kHeight, kLayoutCases[3]) {}

    // The same picture stands twice in the list, because quantize takes the whole list and remap
    // only its first image: a bend of images[1] must change the first status and not the second.
    // The members not named here keep the defaults of Call.
    Call Valid() const {
        Call c{{pixels.image(), pixels.image()}, 2, TINTSORT_METHOD_BOX_SPLIT, {}};
        tintsort_options_init(&c.options);
        return c;
    }

    // The status of both calls, each checked to leave its output as it was.
    std::pair<tintsort_status, tintsort_status> Statuses(const Call& c) {
        // A known filling, so that a single byte written by a refused call shows up in the
        // comparison below.
        Bytes palette(TINTSORT_PALETTE_BYTES, kCanary);
        const auto quantized = (tintsort_quantize(c.images.empty() ? nullptr : c.images.data(), c.imageCount, c.method,
                              c.withOptions ? &c.options : nullptr, c.nullOutput ? nullptr : palette.data()));
        // One index byte a pixel, 20 in this picture, which is enough for the cases expected to
        // succeed.
        Bytes indexes(kWidth * kHeight, kCanary);
        // Remap takes one picture: the pointer reaches images[0] and imageCount is not passed,
        // which is why a count of 0 leaves this call valid.
        const auto remapped = (tintsort_remap(c.images.empty() ? nullptr : c.images.data(), c.nullPalette ? nullptr : c.palette.data(),
                           c.paletteSize, c.dither, c.withOptions ? &c.options : nullptr,
                           c.nullOutput ? nullptr : indexes.data()));
        // Only a failure promises an untouched buffer; a successful call is free to fill it. With
        // nullOutput the buffer was not passed at all, so there the status is the real check.
        if (quantized != TINTSORT_OK) {
            // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
            // return its pair.
            EXPECT_EQ(palette, Bytes(TINTSORT_PALETTE_BYTES, kCanary)) << "palette written by a failed call";
        }
        if (remapped != TINTSORT_OK) {
            EXPECT_EQ(indexes, Bytes(kWidth * kHeight, kCanary)) << "indexes written by a failed call";
        }
        return {quantized, remapped};
    }

    LaidOutPicture pixels;
};

// The baseline for the table of bends: as the unbent call succeeds, a refusal there comes from the
// one field that was changed.
TEST_F(LibraryArguments, ValidCallsSucceed) {
    const auto [quantized, remapped] = Statuses(Valid());
    EXPECT_EQ(quantized, TINTSORT_OK);
    EXPECT_EQ(remapped, TINTSORT_OK);
    Call c = Valid();
    c.withOptions = false;  // NULL options: the defaults
    EXPECT_EQ(Statuses(c), std::pair(TINTSORT_OK, TINTSORT_OK));
}

// Runs both calls once for each row, with a fresh Call, and compares the two statuses separately,
// because many fields matter to only one of the calls.
TEST_F(LibraryArguments, MalformedCallsAreRefused) {
    const tintsort_status ok = TINTSORT_OK;
    const tintsort_status invalid = TINTSORT_INVALID_ARGUMENT;
    // bend changes a valid Call in place. The two statuses stand in the order quantize, remap, the
    // order in which Statuses returns them.
    struct Case {
        const char* name;
        std::function<void(Call&)> bend;
        tintsort_status quantized, remapped;
    };
    // A sample factor out of range is refused by quantize alone, while a bad options size is
    // refused by both: remap checks the struct's size but lets the factor pass. In the same way
    // method belongs to quantize, and dither and the palette to remap.
    const Case cases[] = {
        {"null_image", [](Call& c) { c.images.clear(); }, invalid, invalid},
        {"no_images", [](Call& c) { c.imageCount = 0; }, invalid, ok},
        {"null_pixels", [](Call& c) { c.images[0].pixels = nullptr; }, invalid, invalid},
        {"null_pixels_of_the_second_image", [](Call& c) { c.images[1].pixels = nullptr; }, invalid, ok},
        {"null_palette_or_indexes", [](Call& c) { c.nullOutput = true; }, invalid, invalid},
        {"null_palette_to_remap_with", [](Call& c) { c.nullPalette = true; }, ok, invalid},
        {"negative_width", [](Call& c) { c.images[0].width = -1; }, invalid, invalid},
        {"negative_height", [](Call& c) { c.images[0].height = -1; }, invalid, invalid},
        {"most_negative_height", [](Call& c) { c.images[0].height = INT32_MIN; }, invalid, invalid},
        {"negative_size_of_the_second_image", [](Call& c) { c.images[1].width = -kWidth; }, invalid, ok},
        // A BGRA row of 5 pixels is 20 bytes; 15 would do for 3-byte pixels.
        {"stride_one_short", [](Call& c) { c.images[0].stride = 4 * kWidth - 1; }, invalid, invalid},
        {"stride_of_3_byte_pixels", [](Call& c) { c.images[0].stride = 3 * kWidth; }, invalid, invalid},
        {"negative_stride", [](Call& c) { c.images[0].stride = -4 * kWidth; }, invalid, invalid},
        {"unknown_layout", [](Call& c) { c.images[0].layout = TINTSORT_LAYOUT_BGRA_ALPHA + 1; }, invalid, invalid},
        {"negative_layout", [](Call& c) { c.images[0].layout = -1; }, invalid, invalid},
        {"unknown_method", [](Call& c) { c.method = 2; }, invalid, ok},
        {"negative_method", [](Call& c) { c.method = -1; }, invalid, ok},
        {"unknown_dither", [](Call& c) { c.dither = TINTSORT_DITHER_DAMPED + 1; }, ok, invalid},
        {"negative_dither", [](Call& c) { c.dither = -1; }, ok, invalid},
        {"palette_of_no_entries", [](Call& c) { c.paletteSize = 0; }, ok, invalid},
        {"palette_of_257_entries", [](Call& c) {
             // 771 bytes, so that 257 entries really are there and the count alone is the ground
             // for refusal.
             c.palette.resize(3 * 257);
             c.paletteSize = 257;
         }, ok, invalid},
        {"negative_palette_size", [](Call& c) { c.paletteSize = -1; }, ok, invalid},
        {"sample_factor_0", [](Call& c) { c.options.sample_factor = 0; }, invalid, ok},
        {"sample_factor_31", [](Call& c) { c.options.sample_factor = 31; }, invalid, ok},
        {"sample_factor_31_for_the_network", [](Call& c) {
             // The upper limit of 30 holds for this method too, not only for the default one of
             // Valid.
             c.options.sample_factor = 31;
             c.method = TINTSORT_METHOD_NETWORK;
         }, invalid, ok},
        {"negative_sample_factor", [](Call& c) { c.options.sample_factor = -1; }, invalid, ok},
        {"options_of_no_size", [](Call& c) { c.options.size = 0; }, invalid, invalid},
        // A header always had the size and the sample factor.
        {"options_without_the_sample_factor", [](Call& c) { c.options.size = offsetof(tintsort_options, sample_factor); }, invalid, invalid},
        {"options_one_byte_short_of_the_sample_factor", [](Call& c) {
             // Covers three of the four bytes of the factor: a field that is only partly inside
             // the given size counts as missing.
             c.options.size = offsetof(tintsort_options, sample_factor) + sizeof(std::int32_t) - 1;
         }, invalid, invalid},
        // Valid at the edges of their ranges.
        {"sample_factor_30", [](Call& c) { c.options.sample_factor = 30; }, ok, ok},
        {"palette_of_1_entry", [](Call& c) { c.paletteSize = 1; }, ok, ok},
        {"palette_of_256_entries", [](Call& c) {
             // 768 bytes, the largest palette remap takes, one entry below the refused 257.
             c.palette.resize(3 * 256);
             c.paletteSize = 256;
         }, ok, ok},
        {"exact_stride", [](Call& c) { c.images[0].stride = 4 * kWidth; }, ok, ok},
        // No pixel is read from an empty image.
        {"empty_image_without_pixels", [](Call& c) {
             // Null pixels and a stride of 0 pass because the width is 0, even with 7 rows. It
             // takes the second place, so quantize still has the pixels of the first image and
             // remap does not see it.
             c.images[1] = tintsort_image{nullptr, 0, 7, 0, TINTSORT_LAYOUT_RGB};
         }, ok, ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Call for each row, so that bends do not add up.
        Call call = Valid();
        c.bend(call);
        const auto [quantized, remapped] = Statuses(call);
        EXPECT_EQ(quantized, c.quantized);
        EXPECT_EQ(remapped, c.remapped);
    }
}

// A caller built against an older header passes a shorter options struct,
// one built against a newer header a longer one: the library reads the
// fields it was told of and no more.
TEST_F(LibraryArguments, OptionsOfOlderAndNewerHeadersAreRead) {
    // A static member function serves as a plain function pointer, which is what the progress
    // field takes. It counts through the user pointer and returns 0, with which the call below
    // runs to TINTSORT_OK.
    struct Calls {
        static int Count(void* user, double) {
            ++*static_cast<int*>(user);
            return 0;
        }
    };
    int calls = 0;
    tintsort_options current;
    tintsort_options_init(&current);
    // The size set by init is the whole struct as this test was compiled with it; the shorter and
    // longer variants below start from that.
    EXPECT_EQ(current.size, sizeof current);
    EXPECT_EQ(current.sample_factor, TINTSORT_MIN_SAMPLE_FACTOR);
    EXPECT_EQ(current.progress, nullptr);
    current.sample_factor = 7;
    current.progress = Calls::Count;
    current.progress_user = &calls;
    // The reference for both variants: its output depends on the factor 7, and its run on the
    // callback.
    const CallResult wanted = Quantize(pixels.image(), TINTSORT_METHOD_NETWORK, &current);
    ASSERT_EQ(wanted.status, TINTSORT_OK);
    // Without this, a count of 0 for the older struct would prove nothing.
    ASSERT_GT(calls, 0);
    // Seven is not the default: the factor is read.
    EXPECT_NE(wanted.output, Quantize(pixels.image(), TINTSORT_METHOD_NETWORK).output);

    // Without the callback fields: the factor counts, the callback is not called.
    tintsort_options older = current;
    // The size now ends right before progress, yet the pointer to Count is still in memory there.
    // A library that read past the size would call it, and calls would not stay 0.
    older.size = offsetof(tintsort_options, progress);
    calls = 0;
    // Equal output shows that the factor 7 was read from the shorter struct, as the default factor
    // gives another palette.
    EXPECT_EQ(Quantize(pixels.image(), TINTSORT_METHOD_NETWORK, &older).output, wanted.output);
    EXPECT_EQ(calls, 0);

    // Fields this library does not know follow the ones it does.
    struct Newer {
        // Must stay the first member: the library gets the address of known and a size that covers
        // the whole of Newer.
        tintsort_options known;
        unsigned char later[32];
    } newer{current, {}};
    // Filled with nonzero bytes, so that unknown fields taken for known ones would not look like
    // unset ones.
    std::memset(newer.later, 0xFF, sizeof newer.later);
    newer.known.size = sizeof newer;
    calls = 0;
    EXPECT_EQ(Quantize(pixels.image(), TINTSORT_METHOD_NETWORK, &newer.known).output, wanted.output);
    // A longer struct must not cost the known fields: the callback is still taken from it.
    EXPECT_GT(calls, 0);
}

// 3 x 26755 x 26755 bytes is past the limit by 6428. Each picture's pixels
// are a few bytes: the size is refused before any pixel is read.
TEST(LibrarySizeLimit, PicturesPastItAreTooLarge) {
    // Ties the sizes below to the limit: 26754 is the last square side that fits and 26755 the
    // first that does not. The 3LL makes the product 64 bits wide, as it would overflow a 32-bit
    // int.
    static_assert(3LL * 26755 * 26755 > TINTSORT_MAX_PIXEL_BYTES && 3LL * 26754 * 26754 <= TINTSORT_MAX_PIXEL_BYTES);
    const unsigned char few[16] = {};
    // The stride is exactly one row, 80265 bytes for 26755 RGB pixels, so the stride check passes
    // and the size is the only thing left to refuse.
    auto image = [&](std::int32_t width, std::int32_t height, tintsort_layout layout) {
        const std::ptrdiff_t size = layout == TINTSORT_LAYOUT_RGB || layout == TINTSORT_LAYOUT_BGR ? 3 : 4;
        return tintsort_image{few, width, height, size * width, layout};
    };
    const tintsort_image huge = image(26755, 26755, TINTSORT_LAYOUT_RGB);
    // A height that looks harmless with one column: in signed 32 bits, 2^31 + 1 would wrap to a
    // negative number and slip under the limit.
    const tintsort_image tall = image(1, 715827883, TINTSORT_LAYOUT_BGRA);  // 3 x height = 2^31 + 1
    // Two of them make 2.4e9 bytes, which is past the limit, so the sum over the images has to be
    // checked and not just each image.
    const tintsort_image half = image(20000, 20000, TINTSORT_LAYOUT_BGR);   // 1.2e9 bytes: fine alone
    const tintsort_image pixel = image(1, 1, TINTSORT_LAYOUT_RGB);
    struct Case {
        const char* name;
        std::vector<tintsort_image> images;
    };
    // The last row ends with an image of no pixels: it adds 0 bytes to the sum and must not hide
    // the excess before it.
    const Case cases[] = {
        {"26755x26755", {huge}},
        {"one_column", {tall}},
        {"after_a_small_one", {pixel, huge}},
        {"two_within_it_alone", {half, half}},
        {"two_then_an_empty_one", {half, half, image(0, 9, TINTSORT_LAYOUT_RGB)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            const CallResult r = Quantize(c.images, method);
            EXPECT_EQ(r.status, TINTSORT_TOO_LARGE);
            EXPECT_EQ(r.output, Bytes(TINTSORT_PALETTE_BYTES, kCanary));
        }
    }
    const Bytes palette(3 * 4, 0);
    // Remap takes a single picture, so only the two that are too large by themselves apply here.
    for (const tintsort_image& one : {huge, tall}) {
        for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
            // A real remap of these pictures would write over 700 million indexes; 16 bytes are
            // enough only because the refusal comes first.
            std::uint8_t indexes[16];
            std::memset(indexes, kCanary, sizeof indexes);
            EXPECT_EQ(tintsort_remap(&one, palette.data(), 4, dither, nullptr, indexes), TINTSORT_TOO_LARGE);
            EXPECT_EQ(Bytes(indexes, indexes + sizeof indexes), Bytes(sizeof indexes, kCanary));
        }
    }
}

// Sizes whose 3 x width x height does not fit 64 bits: a product that wraps
// around must not pass for a small picture.
TEST(LibrarySizeLimit, SizesWhoseByteCountOverflowsAreTooLarge) {
    // Four bytes times INT32_MAX is 8589934588, a stride that a 32-bit ptrdiff_t could not hold.
    static_assert(sizeof(std::ptrdiff_t) >= 8, "strides of these rows need 64 bits");
    const unsigned char few[16] = {};
    const tintsort_image pixel{few, 1, 1, 3, TINTSORT_LAYOUT_RGB};
    struct Case {
        std::int32_t width, height;
        tintsort_layout layout;
    };
    // 3 x 1800000000 x 1800000000 is 9.72e18, past 2^63 at about 9.22e18, so a signed 64-bit
    // product would turn negative and compare as below the limit. 3 x 1431655766 is 2^32 + 2,
    // which cut to 32 bits leaves 2.
    const Case cases[] = {
        {INT32_MAX, INT32_MAX, TINTSORT_LAYOUT_RGB},  {INT32_MAX, INT32_MAX, TINTSORT_LAYOUT_BGRA},
        {1800000000, 1800000000, TINTSORT_LAYOUT_BGR}, {INT32_MAX, 1431655766, TINTSORT_LAYOUT_RGBA},
        {1431655766, INT32_MAX, TINTSORT_LAYOUT_RGB},  {2000000000, 1999999999, TINTSORT_LAYOUT_RGB},
    };
    const Bytes palette(3 * 4, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " layout " + std::to_string(c.layout));
        // A ptrdiff_t, so that size * c.width below is worked out in 64 bits.
        const std::ptrdiff_t size = c.layout == TINTSORT_LAYOUT_RGB || c.layout == TINTSORT_LAYOUT_BGR ? 3 : 4;
        const tintsort_image huge{few, c.width, c.height, size * c.width, c.layout};
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            // The huge picture alone, after a small one and before one, since a running sum could
            // wrap at the first step or at a later one.
            for (const std::vector<tintsort_image>& images :
                 {std::vector{huge}, std::vector{pixel, huge}, std::vector{huge, pixel}}) {
                const CallResult r = Quantize(images, method);
                EXPECT_EQ(r.status, TINTSORT_TOO_LARGE);
                EXPECT_EQ(r.output, Bytes(TINTSORT_PALETTE_BYTES, kCanary));
            }
        }
        for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG}) {
            std::uint8_t indexes[16];
            std::memset(indexes, kCanary, sizeof indexes);
            EXPECT_EQ(tintsort_remap(&huge, palette.data(), 4, dither, nullptr, indexes), TINTSORT_TOO_LARGE);
            EXPECT_EQ(Bytes(indexes, indexes + sizeof indexes), Bytes(sizeof indexes, kCanary));
        }
    }
}

// A picture without columns holds no pixel, however many rows it has: the
// palette of no pixels, and no index.
TEST(LibrarySizeLimit, AnEmptyPictureOfAnyHeightIsWithinIt) {
    // Both pictures have null pixels and a stride of 0, so the rows of the second are the only
    // size that differs, apart from the layout.
    const tintsort_image empty{nullptr, 0, 0, 0, TINTSORT_LAYOUT_RGB};
    const tintsort_image tallest{nullptr, 0, INT32_MAX, 0, TINTSORT_LAYOUT_BGRA};
    for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
        const CallResult wanted = Quantize(empty, method);
        const CallResult got = Quantize(tallest, method);
        ASSERT_EQ(wanted.status, TINTSORT_OK);
        ASSERT_EQ(got.status, TINTSORT_OK);
        // Compares with the palette of the 0 x 0 picture and does not fix its bytes, so what a
        // method gives for no pixels may change without breaking this test.
        EXPECT_EQ(got.output, wanted.output);
    }
    const Bytes palette(3, 0);
    for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
        const CallResult r = Remap(tallest, palette, dither);
        EXPECT_EQ(r.status, TINTSORT_OK);
        EXPECT_TRUE(r.output.empty());
    }
}

// Collects the sentences of the known statuses one by one and looks for each new text among those
// already seen, then does the same for values that are no status.
TEST(LibraryStatus, EveryStatusHasItsOwnSentence) {
    const tintsort_status known[] = {TINTSORT_OK, TINTSORT_INVALID_ARGUMENT, TINTSORT_TOO_LARGE,
                                     TINTSORT_OUT_OF_MEMORY, TINTSORT_CANCELLED};
    std::vector<std::string> sentences;
    for (const tintsort_status s : known) {
        SCOPED_TRACE(static_cast<int>(s));
        const char* text = tintsort_status_string(s);
        // Has to stop the test here, since strlen and the string comparison below may not be given
        // a null pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        // Compares a std::string with a C string, so by content: two pointers to equal text count
        // as a repeat.
        EXPECT_EQ(std::count(sentences.begin(), sentences.end(), text), 0) << text;
        sentences.emplace_back(text);
    }
    // These texts are compared with the known sentences but not added to them, so unknown values
    // may share one sentence among themselves.
    for (const int unknown : {5, -1, 1000}) {
        SCOPED_TRACE(unknown);
        const char* text = tintsort_status_string(unknown);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_EQ(std::count(sentences.begin(), sentences.end(), text), 0) << text;
    }
}

TEST(LibraryVersion, FunctionsMacrosAndTheProjectAgree) {
    // The string is put together from the three numeric macros, so changing one macro and
    // forgetting the string or the project version makes a comparison below fail.
    const std::string parts = std::to_string(TINTSORT_VERSION_MAJOR) + "." + std::to_string(TINTSORT_VERSION_MINOR) +
                              "." + std::to_string(TINTSORT_VERSION_PATCH);
    EXPECT_EQ(parts, TINTSORT_VERSION_STRING);
    EXPECT_EQ(parts, TINTSORT_PROJECT_VERSION);  // the version CMake builds and installs
    EXPECT_STREQ(tintsort_version_string(), TINTSORT_VERSION_STRING);
    EXPECT_EQ(tintsort_version(), std::uint32_t{TINTSORT_VERSION_NUMBER});
    // A version 1.2.3 gives 10203. The braces refuse a narrowing conversion, so a constant that
    // does not fit 32 unsigned bits stops the build.
    EXPECT_EQ(tintsort_version(), std::uint32_t{TINTSORT_VERSION_MAJOR * 10000 + TINTSORT_VERSION_MINOR * 100 +
                                                TINTSORT_VERSION_PATCH});
}

}  // namespace
