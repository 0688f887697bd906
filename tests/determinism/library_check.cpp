// SPDX-License-Identifier: MIT
// tintsort-library-check PICTURE.bmp: the library's calls on the pixels of a
// 24-bit BMP, for the determinism harness, which compares what every build
// prints and writes. (The network at sampling factor 1 is what tintsort-neu
// writes already.) In the working directory it writes the palettes
//   !BoxSplit!.act   the box split's, pixels read in place
//   !Network7!.act   the network's at sampling factor 7, from a padded BGRA copy
// and the indexes, width x height bytes, of
//   !BoxSplit!.idx          the box-split palette, in place
//   !BoxSplitDiffused!.idx  the same with diffusion, from the copy
//   !Network7Diffused!.idx  the network palette's first 20 entries with
//                           diffusion, in place
//   !BoxSplitDamped!.idx    the box-split palette with damped diffusion, from
//                           the copy
//   !Network7Damped!.idx    the short network palette with damped diffusion,
//                           in place
// and for 16 and 100 colours (N) the palettes, four bytes an entry, and the
// indexes with diffusion, of
//   !BoxSplitN!.pal, !BoxSplitNDiffused!.idx   pixels read in place
//   !NetworkN!.pal, !NetworkNDiffused!.idx     from the copy
// and the clients' palettes, exact colours and TINTSORT_REFINE_PASSES passes
// of refinement, with the indexes of damped diffusion, of
//   !BoxSplitRefined!.pal, !BoxSplitRefinedDamped!.idx       256, in place
//   !Network100Refined!.pal, !Network100RefinedDamped!.idx   100, from the copy
// and from a BGRA copy whose fourth byte is alpha (blocks of transparent
// pixels, translucent ones scattered, the rest opaque), 64 colours:
//   !AlphaBoxSplit!.pal, !AlphaNetwork!.pal   the palettes
//   !AlphaBoxSplit{None,Diffused,Damped}!.idx and the same of AlphaNetwork
//   !AlphaBoxSplitRefined!.pal and its three .idx, with the clients'
//                           exact colours and refinement
// It prints one line per call; the exit status is 1 when the picture cannot
// be loaded or a call fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bmp/bitmap.h"
#include "tintsort.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes after each row of the BGRA copy: a stride that is not the row's.
constexpr std::ptrdiff_t kCopyPadding = 12;
// Entries of the short palette: not a multiple of a vector's lanes.
constexpr std::int32_t kShortPalette = 20;
constexpr std::int32_t kSampleFactor = 7;
// Colour counts below 256: a power of two and one between two.
constexpr std::int32_t kColourCounts[] = {16, 100};
constexpr std::int32_t kAlphaColours = 64;

// The alpha the copy with alpha gives pixel x, y.
std::uint8_t AlphaAt(std::size_t x, std::size_t y) {
    if ((x / 8 + y / 8) % 5 == 0) return 0;
    if ((x + y) % 3 != 0) return 255;
    return static_cast<std::uint8_t>((x * 7 + y * 3) % 254 + 1);
}

class Check {
public:
    explicit Check(const tintsort::bmp::Bitmap& picture)
        : width(static_cast<std::int32_t>(picture.width)), height(static_cast<std::int32_t>(picture.height)) {
        packed = {picture.pixels, width, height, 3 * std::ptrdiff_t{width}, TINTSORT_LAYOUT_RGB};
        const auto stride = static_cast<std::size_t>(4 * std::ptrdiff_t{width} + kCopyPadding);
        // A zero-width picture may have any number of rows: its copy has none.
        copy.assign(width == 0 ? 0 : stride * picture.height, 0xA5);
        for (std::size_t y = 0; y < copy.size() / stride; ++y) {
            for (std::size_t x = 0; x < picture.width; ++x) {
                const tintsort::Rgb& p = picture.pixels[y * picture.width + x];
                std::uint8_t* at = copy.data() + y * stride + 4 * x;
                at[0] = p.blue;
                at[1] = p.green;
                at[2] = p.red;
            }
        }
        bgra = {copy.data(), width, height, static_cast<std::ptrdiff_t>(stride), TINTSORT_LAYOUT_BGRA};
        alphaCopy = copy;
        for (std::size_t y = 0; y < alphaCopy.size() / stride; ++y) {
            for (std::size_t x = 0; x < picture.width; ++x) alphaCopy[y * stride + 4 * x + 3] = AlphaAt(x, y);
        }
        withAlpha = {alphaCopy.data(), width, height, static_cast<std::ptrdiff_t>(stride), TINTSORT_LAYOUT_BGRA_ALPHA};
    }

    bool Quantize(const char* name, bool fromCopy, tintsort_method method, std::int32_t sampleFactor,
                  Bytes& palette) const {
        tintsort_options options;
        tintsort_options_init(&options);
        options.sample_factor = sampleFactor;
        palette.assign(TINTSORT_PALETTE_BYTES, 0);
        const tintsort_status status = tintsort_quantize(fromCopy ? &bgra : &packed, 1, method, &options, palette.data());
        return Reported("quantize", name, status) &&
               Written(name, ".act", palette.data(), palette.size());
    }

    bool Remap(const char* name, bool fromCopy, const Bytes& palette, std::int32_t entries, tintsort_dither dither) const {
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        Bytes indexes(count + 1);  // never empty, so never a null buffer
        const tintsort_status status =
            tintsort_remap(fromCopy ? &bgra : &packed, palette.data(), entries, dither, nullptr, indexes.data());
        return Reported("remap", name, status) && Written(name, ".idx", indexes.data(), count);
    }

    // Palettes of `colours` entries and the diffused indexes they give.
    // With `refined`, exact colours and refinement on, and the indexes of
    // damped diffusion.
    bool QuantizeAndRemapColours(const char* method, bool fromCopy, tintsort_method chosen,
                                 std::int32_t colours, bool refined = false) const {
        const tintsort_image* image = fromCopy ? &bgra : &packed;
        char name[32];
        if (refined && colours == TINTSORT_MAX_COLORS) {
            std::snprintf(name, sizeof name, "%sRefined", method);
        } else {
            std::snprintf(name, sizeof name, "%s%d%s", method, static_cast<int>(colours), refined ? "Refined" : "");
        }
        tintsort_options options;
        tintsort_options_init(&options);
        options.exact_colors = refined ? 1 : 0;
        options.refine_passes = refined ? TINTSORT_REFINE_PASSES : 0;
        tintsort_palette palette;
        const tintsort_status status = tintsort_quantize_palette(image, 1, chosen, colours, &options, &palette);
        if (!Reported("quantize_palette", name, status) ||
            !Written(name, ".pal", &palette.entries[0][0], 4 * static_cast<std::size_t>(palette.count))) {
            return false;
        }
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        Bytes indexes(count + 1);
        std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name), "%s", refined ? "Damped" : "Diffused");
        const tintsort_status mapped = tintsort_remap_palette(
            image, &palette, refined ? TINTSORT_DITHER_DAMPED : TINTSORT_DITHER_FLOYD_STEINBERG, nullptr, indexes.data());
        return Reported("remap_palette", name, mapped) && Written(name, ".idx", indexes.data(), count);
    }

    // The palette of the copy with alpha and its indexes with each dither;
    // `method` names the palette's options too.
    bool QuantizeAndRemapAlpha(const char* method, tintsort_method chosen, bool refined = false) const {
        char name[32];
        std::snprintf(name, sizeof name, "Alpha%s", method);
        tintsort_options options;
        tintsort_options_init(&options);
        options.exact_colors = refined ? 1 : 0;
        options.refine_passes = refined ? TINTSORT_REFINE_PASSES : 0;
        tintsort_palette palette;
        const tintsort_status status = tintsort_quantize_palette(&withAlpha, 1, chosen, kAlphaColours, &options, &palette);
        if (!Reported("quantize_palette", name, status) ||
            !Written(name, ".pal", &palette.entries[0][0], 4 * static_cast<std::size_t>(palette.count))) {
            return false;
        }
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        Bytes indexes(count + 1);
        const std::pair<const char*, tintsort_dither> dithers[] = {
            {"None", TINTSORT_DITHER_NONE}, {"Diffused", TINTSORT_DITHER_FLOYD_STEINBERG}, {"Damped", TINTSORT_DITHER_DAMPED}};
        for (const auto& [suffix, dither] : dithers) {
            std::snprintf(name, sizeof name, "Alpha%s%s", method, suffix);
            const tintsort_status mapped = tintsort_remap_palette(&withAlpha, &palette, dither, nullptr, indexes.data());
            if (!Reported("remap_palette", name, mapped) || !Written(name, ".idx", indexes.data(), count)) return false;
        }
        return true;
    }

private:
    static bool Reported(const char* call, const char* name, tintsort_status status) {
        std::printf("%s %s: %s\n", call, name, tintsort_status_string(status));
        return status == TINTSORT_OK;
    }

    static bool Written(const char* name, const char* extension, const std::uint8_t* bytes, std::size_t size) {
        char path[64];
        std::snprintf(path, sizeof path, "!%s!%s", name, extension);
        std::FILE* f = std::fopen(path, "wb");
        const bool written = f != nullptr && std::fwrite(bytes, 1, size, f) == size;
        if (f != nullptr && std::fclose(f) == 0 && written) return true;
        std::printf("cannot write %s\n", path);
        return false;
    }

    std::int32_t width;
    std::int32_t height;
    tintsort_image packed{};
    Bytes copy;
    tintsort_image bgra{};
    Bytes alphaCopy;
    tintsort_image withAlpha{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Usage: tintsort-library-check <picture.bmp>\n");
        return 1;
    }
    tintsort::bmp::Bitmap picture;
    if (!picture.Load(argv[1])) {
        std::printf("\n");  // the loader's message has no line break
        return 1;
    }
    const Check check(picture);
    Bytes boxSplit, network;
    bool ok =
        check.Quantize("BoxSplit", false, TINTSORT_METHOD_BOX_SPLIT, 1, boxSplit) &&
        check.Quantize("Network7", true, TINTSORT_METHOD_NETWORK, kSampleFactor, network) &&
        check.Remap("BoxSplit", false, boxSplit, TINTSORT_PALETTE_SIZE, TINTSORT_DITHER_NONE) &&
        check.Remap("BoxSplitDiffused", true, boxSplit, TINTSORT_PALETTE_SIZE, TINTSORT_DITHER_FLOYD_STEINBERG) &&
        check.Remap("Network7Diffused", false, network, kShortPalette, TINTSORT_DITHER_FLOYD_STEINBERG) &&
        check.Remap("BoxSplitDamped", true, boxSplit, TINTSORT_PALETTE_SIZE, TINTSORT_DITHER_DAMPED) &&
        check.Remap("Network7Damped", false, network, kShortPalette, TINTSORT_DITHER_DAMPED);
    for (const std::int32_t colours : kColourCounts) {
        ok = ok && check.QuantizeAndRemapColours("BoxSplit", false, TINTSORT_METHOD_BOX_SPLIT, colours) &&
             check.QuantizeAndRemapColours("Network", true, TINTSORT_METHOD_NETWORK, colours);
    }
    ok = ok && check.QuantizeAndRemapColours("BoxSplit", false, TINTSORT_METHOD_BOX_SPLIT, TINTSORT_MAX_COLORS, true) &&
         check.QuantizeAndRemapColours("Network", true, TINTSORT_METHOD_NETWORK, 100, true) &&
         check.QuantizeAndRemapAlpha("BoxSplit", TINTSORT_METHOD_BOX_SPLIT) &&
         check.QuantizeAndRemapAlpha("Network", TINTSORT_METHOD_NETWORK) &&
         check.QuantizeAndRemapAlpha("BoxSplitRefined", TINTSORT_METHOD_BOX_SPLIT, true);
    return ok ? 0 : 1;
}
