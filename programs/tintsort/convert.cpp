// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <new>

#include "png_encode.h"
#include "png_smallest.h"
#include "safe_output.h"

namespace tintsort::program {

namespace {

// Quantize builds a palette from the given images, Remap turns a picture into indexes of that
// palette, and WritePicture encodes the result and writes it out. The first two call the library
// with options made from the same settings and report into one shared fraction, each filling half
// of it. Check turns a failed library status into an exception.
struct Stage {
    Fraction* done;
    double start;
};

int Report(void* user, double fraction) {
    const auto* stage = static_cast<const Stage*>(user);
    // Half done in the stage that starts at 0.5 stores 0.75. Relaxed order is enough, as the
    // number publishes no other data.
    if (stage->done != nullptr) stage->done->store(stage->start + fraction / 2, std::memory_order_relaxed);
    return 0;
}

// The options keep a pointer to `stage`, which must outlive the library call they are passed to.
tintsort_options OptionsFor(const Settings& settings, Stage& stage) {
    tintsort_options options;
    tintsort_options_init(&options);
    options.sample_factor = settings.sampleFactor;
    options.exact_colors = settings.exactColours ? 1 : 0;
    options.refine_passes = settings.refinePasses;
    options.threads = settings.threads;
    options.progress = Report;
    options.progress_user = &stage;
    return options;
}

void Check(tintsort_status status) {
    if (status == TINTSORT_OK) return;
    // Kept apart from FileError, so a caller can tell a lack of memory from a bad picture.
    if (status == TINTSORT_OUT_OF_MEMORY) throw std::bad_alloc();
    throw FileError(tintsort_status_string(status));
}

}  // namespace

Palette Quantize(const std::vector<tintsort_image>& images, const Settings& settings, Fraction* done) {
    Stage stage{done, 0.0};
    const tintsort_options options = OptionsFor(settings, stage);
    tintsort_palette built;
    Check(tintsort_quantize_palette(images.data(), images.size(), settings.method, settings.colors, &options, &built));
    Palette palette;
    palette.entries = built.count;
    for (int i = 0; i < built.count; ++i) {
        // The library's four-byte entries are split in two arrays: the colour of entry 2 goes to
        // bytes 6 to 8 of rgb, its alpha to alpha[2].
        std::copy_n(built.entries[i], 3, palette.rgb.begin() + 3 * i);
        palette.alpha[static_cast<std::size_t>(i)] = built.entries[i][3];
    }
    return palette;
}

std::unique_ptr<std::uint8_t[]> Remap(const Picture& picture, const Palette& palette, const Settings& settings,
                                     Fraction* done) {
    Stage stage{done, 0.5};
    const tintsort_options options = OptionsFor(settings, stage);
    auto indexes = std::make_unique_for_overwrite<std::uint8_t[]>(picture.PixelCount());
    const tintsort_image image = picture.Image();
    tintsort_palette entries{};
    entries.count = palette.entries;
    for (int i = 0; i < palette.entries; ++i) {
        std::copy_n(palette.rgb.begin() + 3 * i, 3, entries.entries[i]);
        entries.entries[i][3] = palette.alpha[static_cast<std::size_t>(i)];
    }
    Check(tintsort_remap_palette(&image, &entries, settings.dither, &options, indexes.get()));
    return indexes;
}

Written WritePicture(IndexedPicture& picture, bool fullPalette, const std::string& output, bool inPlace,
                     std::size_t inputBytes, const Settings& settings, std::size_t& encodedBytes) {
    // Must come before the encoding, as it changes both the indexes and the palette.
    if (!fullPalette) KeepUsedEntries(picture);
    const EncodedPng png =
        settings.classicEncoding
            ? EncodeIndexedPng(picture, settings.compressionLevel.value_or(kDefaultCompressionLevel))
            : EncodeSmallestPng(picture, settings.compressionLevel, settings.threads);
    // Set before the size test, so the caller learns the size of a skipped file too.
    encodedBytes = png.Bytes().size();
    // An equal size is still written: for an input of 1000 bytes, 1000 passes and 1001 is skipped.
    if (settings.skipIfLarger && encodedBytes > inputBytes) return Written::kSkippedAsLarger;
    // Writing in place takes precedence over the overwrite setting.
    const Existing existing = inPlace ? Existing::kReplaceLikeIt : settings.overwrite ? Existing::kReplace : Existing::kKeep;
    WriteWhole(output, png.Bytes(), existing);
    return Written::kYes;
}

}  // namespace tintsort::program
