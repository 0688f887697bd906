// SPDX-License-Identifier: MIT
// The C boundary: arguments checked, C++ failures turned into status codes,
// and the caller's buffers written only once a call has succeeded.
#include "tintsort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "alpha/alpha_quantize.h"
#include "alpha/alpha_refine.h"
#include "alpha/alpha_remap.h"
#include "image_view.h"
#include "nearest/remap/remap.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "refine/exact_colours.h"
#include "refine/refine.h"
#include "threads/parallel_parts.h"

namespace tintsort {

// The core's own names for the header's limits.
static_assert(kMinSampleFactor == TINTSORT_MIN_SAMPLE_FACTOR && kMaxSampleFactor == TINTSORT_MAX_SAMPLE_FACTOR);
static_assert(kMaxPaletteEntries == TINTSORT_PALETTE_SIZE && 3 * kMaxPaletteEntries == TINTSORT_PALETTE_BYTES);

namespace {

// The fields of the options a caller's header had, and the defaults of the rest.
struct Settings {
    // These values stand when the options are null or end before the field in question.
    int sampleFactor = kMinSampleFactor;
    Progress progress;
    bool exactColours = false;
    int refinePasses = 0;
    int threads = 1;  // 0: the machine's, resolved by the call for its pixels
};

// Whether the options of `known` bytes hold all of `field`.
template <typename Field>
bool Holds(std::size_t known, std::size_t offset, const Field&) {
    // Only the type of the last argument is used. The whole field must lie within the known bytes,
    // so one that is cut off counts as absent and keeps its default.
    return known >= offset + sizeof(Field);
}

// `paletteFields`: exact colours and refinement are read too.
tintsort_status ReadOptions(const tintsort_options* options, Settings& settings, bool paletteFields = false) {
    if (options == nullptr) return TINTSORT_OK;
    // The caller states how many bytes its structure has, and no field past them may be read: the
    // memory there need not belong to the options.
    const std::size_t known = options->size;
    // Every version of the header has at least the size and sample factor.
    if (known < offsetof(tintsort_options, progress)) return TINTSORT_INVALID_ARGUMENT;
    // Taken over without a range check. QuantizeCall checks it afterwards, while the remap calls
    // make no use of it.
    settings.sampleFactor = options->sample_factor;
    // Testing the later of the callback's two fields covers both, so a callback is never taken
    // without its user pointer.
    if (Holds(known, offsetof(tintsort_options, progress_user), options->progress_user)) {
        settings.progress = Progress(options->progress, options->progress_user);
    }
    if (Holds(known, offsetof(tintsort_options, threads), options->threads)) {
        // 0 is allowed and passed on as it is, since the number of pixels that ThreadsFor needs is
        // not known yet.
        if (options->threads < 0 || options->threads > TINTSORT_MAX_THREADS) return TINTSORT_INVALID_ARGUMENT;
        settings.threads = options->threads;
    }
    // Calls without these fields return here, so even an out-of-range value in them does not make
    // such a call fail.
    if (!paletteFields) return TINTSORT_OK;
    if (Holds(known, offsetof(tintsort_options, exact_colors), options->exact_colors)) {
        // Any value but 0 and 1 is refused rather than taken as true.
        if (options->exact_colors != 0 && options->exact_colors != 1) return TINTSORT_INVALID_ARGUMENT;
        settings.exactColours = options->exact_colors == 1;
    }
    if (Holds(known, offsetof(tintsort_options, refine_passes), options->refine_passes)) {
        if (options->refine_passes < 0 || options->refine_passes > TINTSORT_MAX_REFINE_PASSES) {
            return TINTSORT_INVALID_ARGUMENT;
        }
        settings.refinePasses = options->refine_passes;
    }
    return TINTSORT_OK;
}

// The options of header 1.1: size, sample factor and the callback's two
// fields, with no padding after the last pointer. Callers compiled with that
// header call the unsized tintsort_options_init, which fills these alone.
constexpr std::size_t kOptionsBytesOf11 = offsetof(tintsort_options, progress_user) + sizeof(void*);

// The quantizer's palette of `colors` entries, then refined: false when cancelled.
bool BuildPalette(const Rgb* pixels, int count, tintsort_method method, int colors, Settings& settings, Rgb* built) {
    // With refinement the caller hears one rising fraction: the quantizer reports from 0 to 0.5
    // and the refinement from 0.5 to 1. Without it the quantizer has the whole range.
    const bool refined = settings.refinePasses > 0;
    ProgressShare quantizerShare{&settings.progress, 0.0, refined ? 0.5 : 1.0};
    Progress quantizerProgress = quantizerShare.Stage();
    // The sample factor matters to the network method alone, and the thread count to the box split
    // alone.
    const bool done = method == TINTSORT_METHOD_BOX_SPLIT
                          ? BoxSplitQuantize(pixels, count, colors, built, quantizerProgress,
                                             ThreadsFor(settings.threads, count))
                          : NetworkQuantize(pixels, count, settings.sampleFactor, colors, built, quantizerProgress);
    if (!done) return false;
    if (!refined) return true;
    ProgressShare refineShare{&settings.progress, 0.5, 0.5};
    Progress refineProgress = refineShare.Stage();
    // Refines `built` in place. Fewer passes than asked for can come back without a cancel: if 4
    // of 10 ran, the condition below sends the final 1 itself, and a callback that asks to stop at
    // that report still cancels the call.
    const int passes = RefinePalette(pixels, count, built, colors, settings.refinePasses, refineProgress,
                                     ThreadsFor(settings.threads, count));
    // A palette that settled early still ends its call's reports at 1.
    return passes != kRefineStopped && (passes == settings.refinePasses || !settings.progress.Report(1.0));
}

// Runs `work` and turns running out of memory, anywhere in it, into a status.
template <typename Work>
tintsort_status Guarded(Work work) {
    try {
        // A status returned by `work` passes through unchanged; only exceptions are translated.
        return work();
    } catch (const std::bad_alloc&) {
        return TINTSORT_OUT_OF_MEMORY;
    } catch (...) {
        // Nothing else is thrown by the core; a caller's C code must never see it.
        return TINTSORT_OUT_OF_MEMORY;
    }
}

// The alpha of every pixel, in order, when some is not opaque; else none.
std::vector<unsigned char> Alphas(const std::vector<ImageView>& views, int count) {
    bool opaque = true;
    std::vector<unsigned char> alphas;
    // This first look goes by the pixel format alone, so a list of images without an alpha channel
    // allocates nothing.
    for (const ImageView& view : views) opaque = opaque && !view.HasAlpha();
    if (opaque) return alphas;
    // Starting from 255 makes the pixels of images without alpha opaque in a mixed list; only the
    // others are read over it.
    alphas.assign(static_cast<std::size_t>(count), 255);
    unsigned char* to = alphas.data();
    for (const ImageView& view : views) {
        // `to` moves on for images without alpha too, or the values of a later image would no
        // longer line up with its pixels.
        for (int y = 0; y < view.height && view.width > 0; ++y, to += view.width) {
            if (view.HasAlpha()) view.ReadAlpha(y, 0, view.width, to);
        }
    }
    // An alpha channel that is 255 throughout counts as none: the empty vector sends Quantize down
    // its opaque path.
    if (std::all_of(alphas.begin(), alphas.end(), [](unsigned char a) { return a == 255; })) alphas.clear();
    return alphas;
}

// The pixels of every image in sequence, packed into `to`: bands of rows on
// `threads` threads, each band where its rows go.
void PackPixels(const std::vector<ImageView>& views, int threads, Rgb* to) {
    constexpr int kBandRows = 64;
    struct Band {
        const ImageView* view;
        int y;
        Rgb* to;
    };
    // The bands are laid out before any thread starts, each with its own destination. They never
    // overlap, so the threads can write without locks and in any order.
    std::vector<Band> bands;
    for (const ImageView& view : views) {
        // An image of 150 rows gives bands starting at rows 0, 64 and 128, the last one with 22
        // rows. An image of width 0 gives none.
        for (int y = 0; y < view.height && view.width > 0; y += kBandRows) {
            bands.push_back({&view, y, to + static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width)});
        }
        // The next image begins right after the last pixel of this one, the same order in which
        // Alphas fills its vector.
        to += static_cast<std::size_t>(view.PixelCount());
    }
    Progress unheard;  // the quantizer reports
    // Reading rows needs no state per thread, so a dummy int stands in for it. With `reports` at 0
    // the step equals the number of parts, so nothing is reported midway.
    RunParts(static_cast<int>(bands.size()), threads, 0, unheard, [] { return 0; }, [&](int, int part) {
        const Band& band = bands[static_cast<std::size_t>(part)];
        Rgb* row = band.to;
        // The last band of an image can be shorter than kBandRows, hence the bound by the image's
        // height.
        for (int y = band.y; y < std::min(band.view->height, band.y + kBandRows); ++y, row += band.view->width) {
            band.view->ReadRow(y, 0, band.view->width, row);
        }
    });
}

tintsort_status Quantize(const tintsort_image* images, std::size_t imageCount, tintsort_method method, int colors,
                         const Settings& given, tintsort_palette* palette) {
    // A copy of its own, because reporting needs a Progress that is not const.
    Settings settings = given;
    std::vector<ImageView> views(imageCount);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < imageCount; ++i) {
        if (const tintsort_status status = CheckImage(images + i, views[i]); status != TINTSORT_OK) return status;
        total += views[i].PixelCount();
        // Tested after each image, so the sum stops growing as soon as it passes the limit, and
        // the pixel count below fits an int.
        if (total > kMaxPixelBytes / 3) return TINTSORT_TOO_LARGE;
    }
    const int count = static_cast<int>(total);
    const std::vector<unsigned char> alphas = Alphas(views, count);
    // One run of packed pixels: the caller's own when it is one already.
    const Rgb* pixels = nullptr;
    std::unique_ptr<Rgb[]> packed;
    // Only a single image can be used in place, since several would not lie in one run. The cast
    // relies on Rgb being exactly three bytes, and the caller's pixels are only read.
    if (imageCount == 1 && views[0].IsPackedRgb()) {
        pixels = reinterpret_cast<const Rgb*>(views[0].pixels);
    } else {
        packed.reset(new Rgb[static_cast<std::size_t>(count)]);
        PackPixels(views, ThreadsFor(settings.threads, count), packed.get());
        pixels = packed.get();
    }
    // Built aside and copied to `*palette` at the very end, so a cancel or a failure leaves the
    // caller's palette as it was. Entries past the count stay zero.
    tintsort_palette result{};
    result.count = colors;
    // Not empty means that at least one pixel is not opaque, so the palette needs entries with
    // alpha.
    if (!alphas.empty()) {
        Rgba withAlpha[kMaxPaletteEntries];
        // Below 1 means there is no exact palette, either because none was asked for or because
        // the attempt gave none; the quantizer then does the work.
        int entries = settings.exactColours ? AlphaExactColours(pixels, alphas.data(), count, colors, withAlpha) : -1;
        if (entries < 1) {
            // Refinement is handed over with the passes here, while the opaque path below leaves
            // it to BuildPalette.
            if (!AlphaQuantize(pixels, alphas.data(), count, method, settings.sampleFactor, colors,
                               settings.refinePasses, withAlpha, settings.progress)) {
                return TINTSORT_CANCELLED;
            }
            entries = colors;
        } else if (settings.progress.Report(1.0)) {
            return TINTSORT_CANCELLED;
        }
        // Exact colours may fill fewer entries than `colors`, so the count set above is replaced.
        result.count = entries;
        for (int i = 0; i < entries; ++i) {
            result.entries[i][0] = withAlpha[i].red;
            result.entries[i][1] = withAlpha[i].green;
            result.entries[i][2] = withAlpha[i].blue;
            result.entries[i][3] = withAlpha[i].alpha;
        }
        *palette = result;
        return TINTSORT_OK;
    }
    Rgb built[kMaxPaletteEntries];
    // The same choice as for pixels with alpha, with entries of three channels.
    int entries = settings.exactColours ? ExactColours(pixels, count, colors, built) : -1;
    if (entries < 1) {
        if (!BuildPalette(pixels, count, method, colors, settings, built)) return TINTSORT_CANCELLED;
        entries = colors;
    } else if (settings.progress.Report(1.0)) {
        return TINTSORT_CANCELLED;
    }
    result.count = entries;
    for (int i = 0; i < entries; ++i) {
        result.entries[i][0] = built[i].red;
        result.entries[i][1] = built[i].green;
        result.entries[i][2] = built[i].blue;
        // No pixel had any transparency, so each entry is marked opaque; RemapImage looks for this
        // value when it chooses its path.
        result.entries[i][3] = TINTSORT_OPAQUE;
    }
    *palette = result;
    return TINTSORT_OK;
}

tintsort_status RemapImage(const ImageView& view, const tintsort_palette& palette, tintsort_dither dither,
                           Settings& settings, std::uint8_t* indexes) {
    const int paletteSize = palette.count;
    Rgb entries[kMaxPaletteEntries];
    Rgba withAlpha[kMaxPaletteEntries];
    bool opaque = true;
    // Both forms are filled in one go, because whether the palette is opaque is known only after
    // its last entry.
    for (int i = 0; i < paletteSize; ++i) {
        entries[i] = Rgb{palette.entries[i][0], palette.entries[i][1], palette.entries[i][2]};
        withAlpha[i] = Rgba{palette.entries[i][0], palette.entries[i][1], palette.entries[i][2], palette.entries[i][3]};
        opaque = opaque && palette.entries[i][3] == TINTSORT_OPAQUE;
    }
    // With a callback the call can be stopped midway: the result then goes to
    // a buffer of its own first, so that the caller's stays untouched.
    const auto size = static_cast<std::size_t>(view.PixelCount());
    std::unique_ptr<std::uint8_t[]> own;
    std::uint8_t* out = indexes;
    // Without a callback nothing can ask to stop, so the indexes go straight to the caller's
    // buffer and the extra memory is saved.
    if (settings.progress.Listened() && size > 0) {
        own.reset(new std::uint8_t[size]);
        out = own.get();
    }
    const int threads = ThreadsFor(settings.threads, view.PixelCount());
    // The path without alpha needs both an opaque palette and an image format without alpha. A
    // single entry that is not opaque sends the whole image to AlphaRemap.
    const bool done = opaque && !view.HasAlpha()
                          ? Remap(view, entries, paletteSize, dither, settings.progress, out, threads)
                          : AlphaRemap(view, withAlpha, paletteSize, dither, settings.progress, out, threads);
    if (!done) return TINTSORT_CANCELLED;
    // Reached only after a complete run; a cancelled one returns above and drops the buffer.
    if (own) std::memcpy(indexes, own.get(), size);
    return TINTSORT_OK;
}

// Either quantize call; `paletteFields`: the options' exact colours and
// refinement apply.
tintsort_status QuantizeCall(const tintsort_image* images, std::size_t image_count, std::int32_t method,
                             std::int32_t colors, const tintsort_options* options, bool paletteFields,
                             tintsort_palette* palette) {
    Settings settings;
    if (images == nullptr || image_count == 0 || palette == nullptr) return TINTSORT_INVALID_ARGUMENT;
    // The method arrives as a plain integer, so it is compared with the known values before the
    // cast to the enum below.
    if (method != TINTSORT_METHOD_BOX_SPLIT && method != TINTSORT_METHOD_NETWORK) return TINTSORT_INVALID_ARGUMENT;
    if (colors < TINTSORT_MIN_COLORS || colors > TINTSORT_MAX_COLORS) return TINTSORT_INVALID_ARGUMENT;
    if (const tintsort_status status = ReadOptions(options, settings, paletteFields); status != TINTSORT_OK) return status;
    // Checked for both methods, so a factor out of range fails a box split call too, although that
    // method does not use it.
    if (settings.sampleFactor < kMinSampleFactor || settings.sampleFactor > kMaxSampleFactor) {
        return TINTSORT_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        return Quantize(images, image_count, static_cast<tintsort_method>(method), colors, settings, palette);
    });
}

}  // namespace

}  // namespace tintsort

using namespace tintsort;

extern "C" {

void tintsort_options_init_sized(tintsort_options* options, size_t size) {
    if (options == nullptr) return;
    // Byte by byte: a caller's options may end before the library's do.
    auto* bytes = reinterpret_cast<unsigned char*>(options);
    // Clears exactly the bytes the caller says it has. Zero leaves the callback null and exact
    // colours and refinement off.
    std::memset(bytes, 0, size);
    auto fill = [&](std::size_t offset, const auto& value) {
        // A field is written only if it fits whole, by the same rule as Holds, so nothing is
        // written past `size`.
        if (size >= offset + sizeof value) std::memcpy(bytes + offset, &value, sizeof value);
    };
    // ReadOptions later reads this value to learn which fields exist.
    fill(offsetof(tintsort_options, size), size);
    fill(offsetof(tintsort_options, sample_factor), std::int32_t{kMinSampleFactor});
    // Needs its own default: the 0 left by the clearing would ask for the machine's threads
    // instead of one.
    fill(offsetof(tintsort_options, threads), std::int32_t{1});
}

// The parentheses around the name keep a function-like macro of that name from expanding, so this
// defines the function itself.
void(tintsort_options_init)(tintsort_options* options) { tintsort_options_init_sized(options, kOptionsBytesOf11); }

tintsort_status tintsort_quantize_palette(const tintsort_image* images, size_t image_count, int32_t method,
                                          int32_t colors, const tintsort_options* options, tintsort_palette* palette) {
    return QuantizeCall(images, image_count, method, colors, options, true, palette);
}

tintsort_status tintsort_quantize(const tintsort_image* images, size_t image_count, int32_t method,
                                  const tintsort_options* options, uint8_t* palette) {
    // Must be checked here, because QuantizeCall is given the address of `built`, which is never
    // null.
    if (palette == nullptr) return TINTSORT_INVALID_ARGUMENT;
    tintsort_palette built;
    const tintsort_status status =
        QuantizeCall(images, image_count, method, TINTSORT_PALETTE_SIZE, options, false, &built);
    if (status != TINTSORT_OK) return status;
    // Exact colours are off in this call, so all the entries are filled. Three bytes of each are
    // copied and the alpha is dropped: entry 5 lands in bytes 15 to 17.
    for (int i = 0; i < TINTSORT_PALETTE_SIZE; ++i) std::memcpy(palette + 3 * i, built.entries[i], 3);
    return TINTSORT_OK;
}

tintsort_status tintsort_remap_palette(const tintsort_image* image, const tintsort_palette* palette, int32_t dither,
                                       const tintsort_options* options, uint8_t* indexes) {
    Settings settings;
    // The count comes from the caller and bounds the loop that fills RemapImage's fixed arrays, so
    // a larger one would write past their end.
    if (palette == nullptr || indexes == nullptr || palette->count < 1 || palette->count > kMaxPaletteEntries) {
        return TINTSORT_INVALID_ARGUMENT;
    }
    if (dither != TINTSORT_DITHER_NONE && dither != TINTSORT_DITHER_FLOYD_STEINBERG && dither != TINTSORT_DITHER_DAMPED) {
        return TINTSORT_INVALID_ARGUMENT;
    }
    // Exact colours and refinement are left unread here, as they have no meaning for a remap.
    if (const tintsort_status status = ReadOptions(options, settings); status != TINTSORT_OK) return status;
    ImageView view{};
    if (const tintsort_status status = CheckImage(image, view); status != TINTSORT_OK) return status;
    return Guarded(
        [&] { return RemapImage(view, *palette, static_cast<tintsort_dither>(dither), settings, indexes); });
}

tintsort_status tintsort_remap(const tintsort_image* image, const uint8_t* palette, int32_t palette_size,
                               int32_t dither, const tintsort_options* options, uint8_t* indexes) {
    // The size is checked before the copy below, which would otherwise overrun `opaque`. The other
    // arguments are left to tintsort_remap_palette.
    if (palette == nullptr || palette_size < 1 || palette_size > kMaxPaletteEntries) return TINTSORT_INVALID_ARGUMENT;
    tintsort_palette opaque{};
    opaque.count = palette_size;
    for (int i = 0; i < palette_size; ++i) {
        std::memcpy(opaque.entries[i], palette + 3 * i, 3);
        // With every entry opaque, only the image's format decides whether RemapImage takes the
        // alpha path.
        opaque.entries[i][3] = TINTSORT_OPAQUE;
    }
    return tintsort_remap_palette(image, &opaque, dither, options, indexes);
}

// Takes any integer, and the strings are literals: they last as long as the program and must not
// be freed.
const char* tintsort_status_string(int32_t status) {
    switch (status) {
        case TINTSORT_OK:
            return "success";
        case TINTSORT_INVALID_ARGUMENT:
            return "invalid argument";
        case TINTSORT_TOO_LARGE:
            return "picture too large: 3 x width x height exceeds 2147483647 bytes";
        case TINTSORT_OUT_OF_MEMORY:
            return "out of memory";
        case TINTSORT_CANCELLED:
            return "cancelled by the progress callback";
    }
    return "unknown status";
}

uint32_t tintsort_version(void) { return TINTSORT_VERSION_NUMBER; }

const char* tintsort_version_string(void) { return TINTSORT_VERSION_STRING; }

}  // extern "C"
