// SPDX-License-Identifier: MIT
// The threads option: every count gives the bytes of one thread, also when
// threads cannot be started; progress comes on the calling thread alone and a
// cancel leaves the outputs as they were. Small pictures, so that the
// ThreadSanitizer stage sees every count quickly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_support.h"
#include "nearest/remap/remap.h"
#include "plain_palette_rules.h"
#include "refine/refine.h"
#include "threads/parallel_parts.h"

namespace {

constexpr int kMostThreadsTried = 16;

struct Picture {
    std::string name;
    std::unique_ptr<LaidOutPicture> laidOut;
    const tintsort_image& image() const { return laidOut->image(); }
};

// Pieces of the samples and generated pictures in several layouts: rows of
// odd lengths, fewer rows than threads, one pixel wide, alpha.
std::vector<Picture> Pictures() {
    const std::vector<Rgb> photo = SamplePixels("astronaut.bmp");
    const std::vector<Rgb> cat = SamplePixels("chelsea.bmp");
    std::vector<Picture> pictures;
    auto add = [&](const std::string& name, const std::vector<Rgb>& pixels, int width, int height, const LayoutCase& layout) {
        pictures.push_back({name, std::make_unique<LaidOutPicture>(pixels, width, height, layout)});
    };
    add("astronaut 97x83 rgb", Crop(photo, 512, 200, 100, 97, 83), 97, 83, kLayoutCases[0]);
    add("astronaut 131x40 bgra padded", Crop(photo, 512, 10, 300, 131, 40), 131, 40, kLayoutCases[7]);
    add("chelsea 64x9 bgr", Crop(cat, 451, 100, 100, 64, 9), 64, 9, kLayoutCases[1]);
    add("noise 1x70 rgb padded", RandomPixels(70, 5), 1, 70, kLayoutCases[4]);
    add("noise 200x13 rgba", RandomPixels(200 * 13, 9), 200, 13, kLayoutCases[2]);
    return pictures;
}

tintsort_options Options(int threads, bool refined) {
    tintsort_options options;
    tintsort_options_init(&options);
    options.threads = threads;
    options.exact_colors = refined ? 1 : 0;
    options.refine_passes = refined ? TINTSORT_REFINE_PASSES : 0;
    return options;
}

struct Outputs {
    tintsort_palette palette{};
    Bytes indexes[3];  // by dither
    bool operator==(const Outputs& o) const {
        return std::memcmp(&palette, &o.palette, sizeof palette) == 0 && indexes[0] == o.indexes[0] &&
               indexes[1] == o.indexes[1] && indexes[2] == o.indexes[2];
    }
};

// The picture with the alpha of its fourth bytes when `alpha`.
tintsort_image WithAlpha(tintsort_image image, bool alpha) {
    if (alpha) image.layout = image.layout == TINTSORT_LAYOUT_BGRA ? TINTSORT_LAYOUT_BGRA_ALPHA : TINTSORT_LAYOUT_RGBA_ALPHA;
    return image;
}

// The three remaps of `image` (two without `floydSteinberg`) with `palette`,
// or with its own palette when none is given.
Outputs QuantizeAndRemap(const tintsort_image& image, tintsort_method method, int colors,
                         const tintsort_options& options, const tintsort_palette* palette = nullptr,
                         bool floydSteinberg = true) {
    Outputs out;
    if (palette != nullptr) {
        out.palette = *palette;
    } else {
        EXPECT_EQ(tintsort_quantize_palette(&image, 1, method, colors, &options, &out.palette), TINTSORT_OK);
    }
    const tintsort_dither dithers[] = {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED};
    for (int d = 0; d < 3; ++d) {
        if (dithers[d] == TINTSORT_DITHER_FLOYD_STEINBERG && !floydSteinberg) continue;
        out.indexes[d].assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), kCanary);
        EXPECT_EQ(tintsort_remap_palette(&image, &out.palette, dithers[d], &options, out.indexes[d].data()), TINTSORT_OK);
    }
    return out;
}

TEST(LibraryThreadCount, EveryCountGivesTheBytesOfOneThread) {
    for (const Picture& picture : Pictures()) {
        const bool hasFourthByte =
            picture.image().layout == TINTSORT_LAYOUT_RGBA || picture.image().layout == TINTSORT_LAYOUT_BGRA;
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            for (const bool refined : {false, true}) {
                for (const bool alpha : {false, true}) {
                    if (alpha && !hasFourthByte) continue;
                    SCOPED_TRACE(picture.name + (method == TINTSORT_METHOD_NETWORK ? ", network" : ", box split") +
                                 (refined ? ", refined" : "") + (alpha ? ", alpha" : ""));
                    const tintsort_image image = WithAlpha(picture.image(), alpha);
                    const Outputs one = QuantizeAndRemap(image, method, 23, Options(1, refined));
                    // Every count with the clients' palettes; a few with the
                    // others, which the remaps take alike.
                    const bool every = method == TINTSORT_METHOD_BOX_SPLIT && refined && !alpha;
                    for (int threads = 2; threads <= kMostThreadsTried; threads += every ? 1 : 7) {
                        SCOPED_TRACE(threads);
                        // The palette's own call at a few counts, the remaps at every one.
                        const bool quantize = threads == 2 || threads == 7 || threads == kMostThreadsTried;
                        EXPECT_TRUE(QuantizeAndRemap(image, method, 23, Options(threads, refined),
                                                     quantize ? nullptr : &one.palette) == one);
                    }
                }
            }
        }
    }
}

// A picture with alpha whose every pixel is opaque, against a palette with a
// transparent entry: the remap of its opaque entries.
TEST(LibraryThreadCount, AnOpaquePictureWithAlphaGivesTheBytesOfOneThread) {
    constexpr int kWidth = 90;
    constexpr int kHeight = 61;
    const std::vector<Rgb> photo = Crop(SamplePixels("coffee.bmp"), 600, 30, 40, kWidth, kHeight);
    Bytes bytes;
    for (const Rgb& p : photo) bytes.insert(bytes.end(), {p.red, p.green, p.blue, 255});
    const tintsort_image image{bytes.data(), kWidth, kHeight, 4 * kWidth, TINTSORT_LAYOUT_RGBA_ALPHA};
    tintsort_palette palette{};
    const tintsort_options one = Options(1, false);
    ASSERT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, 30, &one, &palette), TINTSORT_OK);
    palette.entries[0][3] = 0;
    const Outputs wanted = QuantizeAndRemap(image, TINTSORT_METHOD_BOX_SPLIT, 30, one, &palette);
    for (const int threads : {2, 6, 16}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(QuantizeAndRemap(image, TINTSORT_METHOD_BOX_SPLIT, 30, Options(threads, false), &palette) == wanted);
    }
}

// Several images in one call, read in bands of rows on several threads
// into one sequence.
TEST(LibraryThreadCount, ImagesInSequenceGiveThePaletteOfOneThread) {
    const std::vector<Picture> pictures = Pictures();
    std::vector<tintsort_image> images;
    for (const Picture& picture : pictures) images.push_back(picture.image());
    const LaidOutPicture tall(RandomPixels(3 * 300, 4), 3, 300, kLayoutCases[5]);
    images.push_back(tall.image());
    // The box split alone: the reading is the same for both methods.
    for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT}) {
        const tintsort_options one = Options(1, true);
        tintsort_palette wanted;
        ASSERT_EQ(tintsort_quantize_palette(images.data(), images.size(), method, 77, &one, &wanted), TINTSORT_OK);
        for (const int threads : {2, 5, 16}) {
            SCOPED_TRACE(threads);
            const tintsort_options several = Options(threads, true);
            tintsort_palette got;
            ASSERT_EQ(tintsort_quantize_palette(images.data(), images.size(), method, 77, &several, &got), TINTSORT_OK);
            EXPECT_EQ(std::memcmp(&got, &wanted, sizeof got), 0);
        }
    }
}

// A picture large enough for the grid, in the diffusions too.
TEST(LibraryThreadCount, TheGridsOfSeveralThreadsGiveTheBytesOfOne) {
    constexpr int kWidth = 1024;
    constexpr int kHeight = 1025;
    std::vector<Rgb> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                Rgb{static_cast<unsigned char>(x * 255 / kWidth), static_cast<unsigned char>(y * 255 / kHeight),
                    static_cast<unsigned char>((x * y) % 251)};
        }
    }
    const LaidOutPicture picture(pixels, kWidth, kHeight, kLayoutCases[0]);
    // The palette of a strip across the colours, which is quicker to build.
    tintsort_image strip = picture.image();
    strip.height = 40;
    strip.stride *= kHeight / strip.height;
    tintsort_palette palette;
    const tintsort_options options = Options(1, false);
    ASSERT_EQ(tintsort_quantize_palette(&strip, 1, TINTSORT_METHOD_BOX_SPLIT, 200, &options, &palette), TINTSORT_OK);
    // Floyd-Steinberg shares the damped diffusion's wavefront: left to the
    // smaller pictures, for the ThreadSanitizer stage's time.
    const Outputs one =
        QuantizeAndRemap(picture.image(), TINTSORT_METHOD_BOX_SPLIT, 200, Options(1, false), &palette, false);
    EXPECT_TRUE(QuantizeAndRemap(picture.image(), TINTSORT_METHOD_BOX_SPLIT, 200, Options(9, false), &palette, false) ==
                one);
}

// Pictures large enough for the box split to share out: its first levels'
// passes in chunks, and the boxes below on threads of their own. A
// photograph, and bands of few levels, whose cuts fall inside long runs of
// equal keys.
std::vector<Picture> LargePictures() {
    std::vector<Picture> pictures;
    pictures.push_back({"astronaut 330x320", std::make_unique<LaidOutPicture>(Crop(SamplePixels("astronaut.bmp"), 512, 100, 150, 330, 320), 330, 320, kLayoutCases[0])});
    std::vector<Rgb> banded = RandomPixels(480 * 240, 31);
    for (Rgb& p : banded) p = Rgb{static_cast<unsigned char>(p.red & 0xE0), static_cast<unsigned char>(p.green >> 6), 200};
    pictures.push_back({"bands 480x240 bgr", std::make_unique<LaidOutPicture>(banded, 480, 240, kLayoutCases[1])});
    return pictures;
}

tintsort_palette BoxSplitPalette(const tintsort_image& image, int colors, const tintsort_options& options) {
    tintsort_palette palette{};
    EXPECT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, colors, &options, &palette), TINTSORT_OK);
    return palette;
}

TEST(LibraryThreadCount, TheBoxSplitOfLargePicturesGivesThePaletteOfOneThread) {
    for (const Picture& picture : LargePictures()) {
        // 4 colours: too few levels to hand boxes off, the chunks alone.
        for (const int colors : {256, 100, 4}) {
            SCOPED_TRACE(picture.name + ", " + std::to_string(colors) + " colours");
            const tintsort_palette one = BoxSplitPalette(picture.image(), colors, Options(1, false));
            // Every count at 256 colours, a few at the others.
            for (int threads = 2; threads <= kMostThreadsTried; threads += colors == 256 ? 1 : 7) {
                SCOPED_TRACE(threads);
                const tintsort_palette several = BoxSplitPalette(picture.image(), colors, Options(threads, false));
                EXPECT_EQ(std::memcmp(&several, &one, sizeof one), 0);
            }
            for (const int starts : {0, 1, 3}) {
                if (colors != 256) break;
                SCOPED_TRACE("thread starts " + std::to_string(starts));
                tintsort::StartedThreads::LimitStartsForTesting(starts);
                const tintsort_palette some = BoxSplitPalette(picture.image(), colors, Options(8, false));
                tintsort::StartedThreads::LimitStartsForTesting(-1);
                EXPECT_EQ(std::memcmp(&some, &one, sizeof one), 0);
            }
        }
    }
}

// Three pixels in four black, the rest of any colour: each cut keeps the black
// in its first half, so a box at the depth where boxes go to threads of their
// own holds more than a thread's share of the pixels, and is cut once more
// before its halves go. 1024x512: the call takes up to 8 threads.
TEST(LibraryThreadCount, ABoxOfMoreThanAThreadsShareGivesThePaletteOfOneThread) {
    constexpr int kWidth = 1024;
    constexpr int kHeight = 512;
    std::vector<Rgb> pixels = RandomPixels(kWidth * kHeight, 47);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 4 != 3) pixels[i] = Rgb{0, 0, 0};
    }
    const LaidOutPicture picture(pixels, kWidth, kHeight, kLayoutCases[0]);
    const tintsort_palette one = BoxSplitPalette(picture.image(), 256, Options(1, false));
    for (int threads = 2; threads <= kMostThreadsTried; ++threads) {
        SCOPED_TRACE(threads);
        const tintsort_palette several = BoxSplitPalette(picture.image(), 256, Options(threads, false));
        EXPECT_EQ(std::memcmp(&several, &one, sizeof one), 0);
    }
}

// The diffusion's groups share a ring of threads + 1 error rows, each with the
// count of pixels its writer has done. A group's thread held back once its
// rows are mapped (here until the ring has come round to its count twice)
// must leave that count alone: the group below the last writer of the count
// waits on it. The hook holds group 1 until group 1 + 2 x ring is mapped, and
// group 2 + 2 x ring until group 1's thread has moved on to another group.
struct HeldGroup {
    int ring = 0;
    std::atomic<bool> lapped{false};
    std::atomic<bool> movedOn{false};
    std::atomic<std::thread::id> holder{};
};
HeldGroup held;

void HoldGroup(int group, bool mapped) {
    const int lapper = 1 + 2 * held.ring;
    if (mapped && group == 1) {
        held.holder.store(std::this_thread::get_id());
        while (!held.lapped.load()) std::this_thread::yield();
    } else if (mapped && group == lapper) {
        held.lapped.store(true);
    } else if (!mapped && group > 1 && held.holder.load() == std::this_thread::get_id()) {
        held.movedOn.store(true);
    }
    if (!mapped && group == lapper + 1) {
        while (!held.movedOn.load()) std::this_thread::yield();
    }
}

TEST(LibraryThreadCount, AGroupHeldBackOnceMappedLetsTheRingGoRound) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 4 * 40;
    const LaidOutPicture picture(RandomPixels(kWidth * kHeight, 17), kWidth, kHeight, kLayoutCases[0]);
    tintsort_palette palette;
    const tintsort_options one = Options(1, false);
    ASSERT_EQ(tintsort_quantize_palette(&picture.image(), 1, TINTSORT_METHOD_BOX_SPLIT, 32, &one, &palette), TINTSORT_OK);
    const Outputs wanted = QuantizeAndRemap(picture.image(), TINTSORT_METHOD_BOX_SPLIT, 32, one, &palette);
    for (const int threads : {2, 3, 4, 8}) {
        for (const tintsort_dither dither : {TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, dither " << dither);
            held.ring = threads + 1;
            held.lapped.store(false);
            held.movedOn.store(false);
            held.holder.store(std::thread::id{});
            tintsort::SetDiffusionGroupHookForTesting(HoldGroup);
            Bytes indexes(static_cast<std::size_t>(kWidth) * kHeight, kCanary);
            const tintsort_options options = Options(threads, false);
            EXPECT_EQ(tintsort_remap_palette(&picture.image(), &palette, dither, &options, indexes.data()), TINTSORT_OK);
            tintsort::SetDiffusionGroupHookForTesting(nullptr);
            EXPECT_EQ(indexes, wanted.indexes[dither == TINTSORT_DITHER_DAMPED ? 2 : 1]);
        }
    }
}

// Refinement over samples in several parts, as the plain rule gives it: their sums, and their worst
// served for the entries no pixel chose (greys in pairs, of which the lower
// index is never nearest, over noise whose worst-served colours lie in every
// part).
TEST(LibraryThreadCount, RefinementPassesOfSeveralThreadsGiveTheEntriesOfOne) {
    const std::vector<Rgb> pixels = RandomPixels(200 * 200, 21);
    std::vector<Rgb> start(64);
    for (int i = 0; i < 64; ++i) {
        const auto v = static_cast<unsigned char>(i / 2 * 8);
        start[static_cast<std::size_t>(i)] = Rgb{v, v, v};
    }
    for (const int passes : {3}) {
        SCOPED_TRACE(passes);
        tintsort::Progress none;
        std::vector<Rgb> one = start;
        const int ran = PlainRefine(pixels, one, passes);
        for (const int threads : {1, 2, 3, 8, 16}) {
            SCOPED_TRACE(threads);
            std::vector<Rgb> several = start;
            EXPECT_EQ(tintsort::RefinePalette(pixels.data(), static_cast<int>(pixels.size()), several.data(), 64, passes,
                                              none, threads),
                      ran);
            EXPECT_EQ(several, one);
        }
    }
}

// Threads that cannot be started, from the first on or part of the way.
TEST(LibraryThreadCount, ThreadsThatCannotStartGiveTheSameBytes) {
    const std::vector<Picture> pictures = Pictures();
    const Picture& picture = pictures[0];
    const Outputs one = QuantizeAndRemap(picture.image(), TINTSORT_METHOD_BOX_SPLIT, 50, Options(1, true));
    for (const int starts : {0, 1, 2, 5}) {
        SCOPED_TRACE(starts);
        tintsort::StartedThreads::LimitStartsForTesting(starts);
        const Outputs some = QuantizeAndRemap(picture.image(), TINTSORT_METHOD_BOX_SPLIT, 50, Options(8, true));
        tintsort::StartedThreads::LimitStartsForTesting(-1);
        EXPECT_TRUE(some == one);
    }
}

struct Listener {
    std::thread::id caller = std::this_thread::get_id();
    int reports = 0;
    int stopAt = -1;     // the report that asks to stop; -1: none
    bool elsewhere = false;  // a report came on another thread
};

int Listen(void* user, double) {
    auto* listener = static_cast<Listener*>(user);
    if (std::this_thread::get_id() != listener->caller) listener->elsewhere = true;
    return listener->reports++ == listener->stopAt ? 1 : 0;
}

TEST(LibraryThreadCount, ProgressComesOnTheCallingThreadAndACancelWritesNothing) {
    const std::vector<Picture> pictures = Pictures();
    const tintsort_image& image = pictures[1].image();
    tintsort_options options = Options(8, true);
    const tintsort_palette palette = QuantizeAndRemap(image, TINTSORT_METHOD_BOX_SPLIT, 40, options).palette;
    for (const tintsort_dither dither : {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
        SCOPED_TRACE(dither);
        Listener all;
        options.progress = Listen;
        options.progress_user = &all;
        Bytes indexes(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), kCanary);
        ASSERT_EQ(tintsort_remap_palette(&image, &palette, dither, &options, indexes.data()), TINTSORT_OK);
        EXPECT_FALSE(all.elsewhere);
        // Which parts the calling thread takes, and so how often it reports,
        // varies from call to call: a call that ends before the report asked
        // to stop at succeeds with the whole result, and every other is
        // cancelled at it. The first report always comes.
        for (int stopAt = 0; stopAt < all.reports; stopAt += std::max(1, all.reports / 7)) {
            SCOPED_TRACE(stopAt);
            Listener stopping;
            stopping.stopAt = stopAt;
            options.progress_user = &stopping;
            Bytes untouched(indexes.size(), kCanary);
            const tintsort_status status = tintsort_remap_palette(&image, &palette, dither, &options, untouched.data());
            EXPECT_FALSE(stopping.elsewhere);
            if (status == TINTSORT_OK && stopAt > 0) {
                EXPECT_LE(stopping.reports, stopAt);
                EXPECT_EQ(untouched, indexes);
                continue;
            }
            EXPECT_EQ(status, TINTSORT_CANCELLED);
            EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](unsigned char b) { return b == kCanary; }));
            EXPECT_EQ(stopping.reports, stopAt + 1);
        }
    }
    Listener quantizing;
    options.progress_user = &quantizing;
    tintsort_palette built;
    ASSERT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, 40, &options, &built), TINTSORT_OK);
    EXPECT_FALSE(quantizing.elsewhere);
}

// The box split of a picture it shares out: reports on the calling thread
// only, and a cancel at any of them leaves the palette as it was.
TEST(LibraryThreadCount, TheSharedBoxSplitReportsOnTheCallingThreadAndACancelWritesNothing) {
    const std::vector<Picture> pictures = LargePictures();
    const tintsort_image& image = pictures[0].image();
    tintsort_options options = Options(6, false);
    Listener all;
    options.progress = Listen;
    options.progress_user = &all;
    tintsort_palette built{};
    ASSERT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, 256, &options, &built), TINTSORT_OK);
    EXPECT_FALSE(all.elsewhere);
    ASSERT_GT(all.reports, 1);
    for (int stopAt = 0; stopAt < all.reports; stopAt += std::max(1, all.reports / 5)) {
        SCOPED_TRACE(stopAt);
        Listener stopping;
        stopping.stopAt = stopAt;
        options.progress_user = &stopping;
        tintsort_palette untouched;
        std::memset(&untouched, kCanary, sizeof untouched);
        const tintsort_palette before = untouched;
        const tintsort_status status =
            tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, 256, &options, &untouched);
        EXPECT_FALSE(stopping.elsewhere);
        // The calling thread's share of the boxes, and so its reports, vary
        // from call to call: one that ends before the report asked to stop at
        // gives the whole palette.
        if (status == TINTSORT_OK && stopAt > 0) {
            EXPECT_LE(stopping.reports, stopAt);
            EXPECT_EQ(std::memcmp(&untouched, &built, sizeof built), 0);
            continue;
        }
        EXPECT_EQ(status, TINTSORT_CANCELLED);
        EXPECT_EQ(stopping.reports, stopAt + 1);
        EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    }
}

TEST(LibraryThreadCount, CountsOutsideZeroToTheMostAreRefused) {
    const std::vector<Picture> pictures = Pictures();
    const tintsort_image& image = pictures[2].image();
    const struct {
        int threads;
        tintsort_status status;
    } cases[] = {{-1, TINTSORT_INVALID_ARGUMENT}, {TINTSORT_MAX_THREADS + 1, TINTSORT_INVALID_ARGUMENT},
                 {-2147483647 - 1, TINTSORT_INVALID_ARGUMENT}, {0, TINTSORT_OK}, {TINTSORT_MAX_THREADS, TINTSORT_OK}};
    const Bytes palette(3 * 16, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        tintsort_options options = Options(c.threads, false);
        EXPECT_EQ(Quantize(image, TINTSORT_METHOD_NETWORK, &options).status, c.status);
        EXPECT_EQ(Remap(image, palette, TINTSORT_DITHER_DAMPED, &options).status, c.status);
    }
}

}  // namespace
