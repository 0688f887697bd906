// SPDX-License-Identifier: MIT
#include "png_encode.h"

#include <spng.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "picture.h"
#include "spng_context.h"

namespace tintsort::program {

namespace {

// Turns a picture of palette indexes into a PNG in memory. The palette's size sets the bit depth,
// which sets the row size and how PackRow squeezes indexes into bytes. EncodeIndexedPng gives
// libspng its options, header and palette first, then the rows in order from the top, and finally
// takes the finished buffer. Failures from libspng pass through Check, which keeps lack of memory
// apart from errors of the one file.
constexpr int kByteBits = 8;

void Check(int error) {
    if (error == SPNG_OK) return;
    // zlib's set-up fails only for want of memory: its parameters are fixed.
    if (error == SPNG_EMEM || error == SPNG_EZLIB_INIT) throw std::bad_alloc();
    throw FileError(std::string("cannot encode the PNG: ") + spng_strerror(error));
}

}  // namespace

void CheckPngHolds(const IndexedPicture& picture) {
    if (picture.width == 0 || picture.height == 0) {
        throw FileError("a PNG cannot hold a picture of " + std::to_string(picture.width) + " x " +
                        std::to_string(picture.height) + " pixels");
    }
}

// Doubling visits only the depths PNG allows for a palette, given at most 256 entries: 5 entries
// go 1, 2, 4, and 17 need 8.
int PngBitDepth(int entries) {
    int depth = 1;
    while ((1 << depth) < entries) depth *= 2;
    return depth;
}

std::size_t PackedRowBytes(std::int32_t width, int depth) {
    // Rounds up to whole bytes, as each PNG row starts on a new one: 5 pixels at 2 bits are 10
    // bits, (10 + 7) / 8 = 2 bytes.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + kByteBits - 1) / kByteBits;
}

void PackRow(const std::uint8_t* indexes, std::int32_t width, int depth, std::uint8_t* out) {
    const int perByte = kByteBits / depth;
    for (std::int32_t x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int k = 0; k < perByte; ++k) {
            // Past the row's end the spare low bits are filled with 0, and `indexes` is not read
            // beyond `width`.
            const unsigned index = x + k < width ? indexes[x + k] : 0;
            // At depth 2 the shifts are 6, 4, 2, 0, so indexes 1, 2, 3, 0 become 0x6C.
            byte |= index << (kByteBits - depth * (k + 1));
        }
        out[x / perByte] = static_cast<std::uint8_t>(byte);
    }
}

EncodedPng EncodeIndexedPng(const IndexedPicture& picture, int compressionLevel) {
    CheckPngHolds(picture);
    const SpngContext owner = NewSpngContext(SPNG_CTX_ENCODER);
    spng_ctx* ctx = owner.get();
    // Needed for spng_get_png_buffer at the end to have a buffer to return.
    Check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1));
    Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, compressionLevel));
    Check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));

    const int depth = PngBitDepth(picture.palette.entries);
    // Zeroed fields leave interlacing off, so rows can be sent plainly from top to bottom.
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.width);
    ihdr.height = static_cast<std::uint32_t>(picture.height);
    ihdr.bit_depth = static_cast<std::uint8_t>(depth);
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    Check(spng_set_ihdr(ctx, &ihdr));
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(picture.palette.entries);
    for (std::uint32_t e = 0; e < plte.n_entries; ++e) {
        plte.entries[e] = {picture.palette.rgb[3 * e], picture.palette.rgb[3 * e + 1], picture.palette.rgb[3 * e + 2], 0};
    }
    Check(spng_set_plte(ctx, &plte));
    // The entries that are not opaque come first, so tRNS stops at the last of them.
    if (const int seenThrough = picture.palette.SeenThrough(); seenThrough > 0) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(seenThrough);
        std::copy_n(picture.palette.alpha.begin(), seenThrough, trns.type3_alpha);
        Check(spng_set_trns(ctx, &trns));
    }

    // With the progressive flag this call only prepares the encoder, and the pixels follow row by
    // row. The finalize flag has the closing chunk written after the last row.
    Check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
    const auto width = static_cast<std::size_t>(picture.width);
    const std::size_t rowBytes = PackedRowBytes(picture.width, depth);
    // At depth 8 the indexes are already one byte each, so rows are passed on without this buffer.
    std::vector<std::uint8_t> packed(depth < kByteBits ? rowBytes : 0);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.indexes.get() + static_cast<std::size_t>(y) * width;
        if (depth < kByteBits) {
            PackRow(row, picture.width, depth, packed.data());
            row = packed.data();
        }
        const int error = spng_encode_row(ctx, row, rowBytes);
        // SPNG_EOI is how libspng reports that the last row was taken, not a failure.
        if (error != SPNG_EOI) Check(error);
    }
    std::size_t length = 0;
    int error = SPNG_OK;
    // The buffer now belongs to the caller, so it outlives the context; EncodedPng releases it
    // with std::free.
    auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
    Check(error);
    return EncodedPng(bytes, length);
}

}  // namespace tintsort::program
