// SPDX-License-Identifier: MIT
// PNG through libspng. Opaque pictures decode straight into the picture's
// bytes; pictures with an alpha channel or a tRNS chunk go through
// red-green-blue-alpha rows, flattened as they come (all at once for an
// interlaced one, whose rows arrive pass by pass).
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "decoders.h"
#include "orientation.h"
#include "spng_context.h"

namespace tintsort::program {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Metadata is never used, so no chunk may make the decoder hold much: one
// chunk, and all the chunks it keeps, stay within these.
constexpr std::size_t kMaxChunkBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{64} << 20;
// Offsets in the file of the width and height fields of the IHDR chunk.
constexpr std::size_t kIhdrWidthAt = 16;
constexpr std::size_t kIhdrEnd = 24;

std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void Check(int error) {
    if (error == SPNG_OK) return;
    if (error == SPNG_EMEM) throw std::bad_alloc();
    const bool cut = error == SPNG_IO_EOF || error == SPNG_IO_ERROR || error == SPNG_EIO || error == SPNG_EOF ||
                     error == SPNG_EIDAT_TOO_SHORT;
    throw FileError(std::string(cut ? "truncated PNG: " : "corrupt PNG: ") + spng_strerror(error));
}

bool HasTransparency(spng_ctx* ctx, const spng_ihdr& ihdr) {
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
        return true;
    }
    spng_trns trns;
    const int error = spng_get_trns(ctx, &trns);
    if (error == SPNG_ECHUNKAVAIL) return false;
    Check(error);
    return true;
}

// Rows one at a time, each flattened into the picture as it arrives.
void DecodeRowsWithAlpha(spng_ctx* ctx, Picture& picture, const std::optional<Colour>& background) {
    Check(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    const auto rowBytes = 4 * static_cast<std::size_t>(picture.width());
    const auto row = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes);
    for (;;) {
        spng_row_info info;
        Check(spng_get_row_info(ctx, &info));
        const int error = spng_decode_row(ctx, row.get(), rowBytes);
        if (error != SPNG_OK && error != SPNG_EOI) Check(error);
        Flatten(row.get(), static_cast<std::size_t>(picture.width()), background, picture.Row(info.row_num));
        if (error == SPNG_EOI) return;
    }
}

// The whole picture at 4 bytes a pixel, then flattened in place.
void DecodeInterlacedWithAlpha(spng_ctx* ctx, Picture& picture, const std::optional<Colour>& background) {
    const std::size_t count = picture.PixelCount();
    const auto rgba = std::make_unique_for_overwrite<std::uint8_t[]>(4 * count);
    Check(spng_decode_image(ctx, rgba.get(), 4 * count, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    Flatten(rgba.get(), count, background, picture.data());
}

}  // namespace

bool IsPng(ByteSpan file) {
    return file.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

std::optional<Dimensions> ProbePng(ByteSpan file) {
    if (file.size() < kIhdrEnd) return std::nullopt;
    return Dimensions{Be32(file.data() + kIhdrWidthAt), Be32(file.data() + kIhdrWidthAt + 4)};
}

Picture DecodePng(ByteSpan file, const DecodeOptions& options) {
    const SpngContext owner = NewSpngContext(0);
    spng_ctx* ctx = owner.get();
    Check(spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes));
    Check(spng_set_png_buffer(ctx, file.data(), file.size()));
    spng_ihdr ihdr;
    Check(spng_get_ihdr(ctx, &ihdr));
    const Dimensions size{ihdr.width, ihdr.height};
    CheckDimensions(size, options.maxPixels);
    Picture picture(size);
    if (!HasTransparency(ctx, ihdr)) {
        Check(spng_decode_image(ctx, picture.data(), 3 * picture.PixelCount(), SPNG_FMT_RGB8, 0));
    } else if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        DecodeRowsWithAlpha(ctx, picture, options.background);
    } else {
        DecodeInterlacedWithAlpha(ctx, picture, options.background);
    }
    return picture;
}

int PngOrientation(ByteSpan file) {
    const SpngContext owner = NewSpngContext(0);
    spng_ctx* ctx = owner.get();
    spng_exif exif;
    if (spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes) != SPNG_OK ||
        spng_set_png_buffer(ctx, file.data(), file.size()) != SPNG_OK || spng_get_exif(ctx, &exif) != SPNG_OK) {
        return kStoredOrientation;
    }
    // The eXIf chunk holds the TIFF structure alone.
    Bytes segment(kExifHeader.begin(), kExifHeader.end());
    const auto* data = reinterpret_cast<const std::uint8_t*>(exif.data);
    segment.insert(segment.end(), data, data + exif.length);
    return ExifOrientation(segment);
}

}  // namespace tintsort::program
