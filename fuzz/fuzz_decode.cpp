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
        // and whether the EXIF orientation is applied.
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
    const EncodedPng png = EncodeIndexedPng(indexed, kFuzzCompressionLevel);
    const Picture back = DecodePicture(png.Bytes(), {});
    Require(back.width() == picture.width() && back.height() == picture.height(), "the PNG has other dimensions");
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        const std::uint8_t* entry = indexed.palette.rgb.data() + 3 * indexed.indexes[i];
        const std::uint8_t* pixel = back.data() + 3 * i;
        Require(pixel[0] == entry[0] && pixel[1] == entry[1] && pixel[2] == entry[2], "a PNG pixel is not its entry");
    }
    return 0;
}
