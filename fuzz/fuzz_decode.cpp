// SPDX-License-Identifier: MIT
// The tintsort program's work on one file, in memory: decode whatever the
// bytes are (turned as their EXIF orientation says, or not), quantize, remap
// with diffusion, encode the indexed PNG and decode that again. Broken input
// must end in a FileError, never a crash; an accepted picture must come back
// from its PNG as exactly the remapped pixels.
#include <cstddef>
#include <cstdint>

#include "convert.h"
#include "decode.h"
#include "harness.h"
#include "png_encode.h"
#include "png_smallest.h"

using namespace tintsort::program;

namespace {

// Small pictures only: the network trains on every pixel under the
// sanitizers, and a few header bytes may declare gigabytes.
constexpr std::int64_t kMaxFuzzPixels = 1 << 14;
// The fastest level: the encoder's path is the same at every level.
constexpr int kFuzzCompressionLevel = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan file(data, size);
    Picture picture;
    try {
        // The last byte picks the method, whether transparency is flattened
        // (else kept) and whether the EXIF orientation is applied.
        const bool flatten = size > 0 && (data[size - 1] & 2) != 0;
        const bool orient = size > 0 && (data[size - 1] & 4) == 0;
        picture = DecodePicture(file, {flatten ? std::optional<Colour>(Colour{255, 0, 255}) : std::nullopt,
                                       kMaxFuzzPixels, orient});
    } catch (const FileError&) {
        return 0;
    }
    Require(static_cast<std::int64_t>(picture.PixelCount()) <= kMaxFuzzPixels, "a picture past the limit was decoded");
    Settings settings;
    settings.method = (data[size - 1] & 1) != 0 ? TINTSORT_METHOD_NETWORK : TINTSORT_METHOD_BOX_SPLIT;
    settings.compressionLevel = kFuzzCompressionLevel;
    const Palette palette = Quantize({picture.Image()}, settings, nullptr);
    IndexedPicture indexed{picture.width(), picture.height(), Remap(picture, palette, settings, nullptr), palette};
    if (picture.PixelCount() == 0) {
        bool refused = false;
        try {
            EncodeIndexedPng(indexed, kFuzzCompressionLevel);
        } catch (const FileError&) {
            refused = true;
        }
        Require(refused, "an empty picture was encoded");
        return 0;
    }
    KeepUsedEntries(indexed);
    const EncodedPng png = EncodeSmallestPng(indexed, kFuzzCompressionLevel, 1);  // every filter tried
    const Picture back = DecodePicture(png.Bytes(), {});
    Require(back.width() == picture.width() && back.height() == picture.height(), "the PNG has other dimensions");
    Require(back.HasAlpha() == (indexed.palette.SeenThrough() > 0), "the PNG's tRNS is not the palette's alpha");
    const auto pixelBytes = static_cast<std::size_t>(back.PixelBytes());
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        const std::size_t index = indexed.indexes[i];
        const std::uint8_t* entry = indexed.palette.rgb.data() + 3 * index;
        const std::uint8_t* pixel = back.data() + pixelBytes * i;
        Require(pixel[0] == entry[0] && pixel[1] == entry[1] && pixel[2] == entry[2], "a PNG pixel is not its entry");
        if (back.HasAlpha()) Require(pixel[3] == indexed.palette.alpha[index], "a PNG pixel's alpha is not its entry's");
        // Transparent pixels stay transparent and opaque ones opaque.
        const std::uint8_t alpha = picture.HasAlpha() ? picture.data()[4 * i + 3] : 255;
        const std::uint8_t kept = indexed.palette.alpha[index];
        Require((alpha == 0) == (kept == 0) && (alpha == 255) == (kept == 255), "a pixel changed its class");
    }
    return 0;
}
