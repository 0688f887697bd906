// SPDX-License-Identifier: MIT
// PNG through libspng. Opaque pictures decode straight into the picture's
// bytes; indexed ones as their indexes, each checked against the palette and
// expanded in place; other pictures with an alpha channel or a tRNS chunk
// decode as red-green-blue-alpha, kept so, or with --background flattened
// row by row as they come (all at once for an interlaced one, whose rows
// arrive pass by pass). Every critical chunk's
// checksum is checked, the last image data's too; ancillary ones with a bad
// checksum are skipped.
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoders.h"
#include "orientation.h"
#include "png_chunk_frame.h"
#include "png_plain_rows.h"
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
// The colour type in IHDR, and its types with alpha: grey and truecolour.
constexpr std::size_t kIhdrColourTypeAt = 25;
constexpr std::uint8_t kGreyAlpha = 4;
constexpr std::uint8_t kTruecolourAlpha = 6;
constexpr int kByteBits = 8;

void Check(int error) {
    if (error == SPNG_OK) return;
    // zlib's set-up fails only for want of memory: its parameters are fixed.
    if (error == SPNG_EMEM || error == SPNG_EZLIB_INIT) throw std::bad_alloc();
    // libspng skips a chunk past kMaxChunkBytes: only the chunks kept
    // together can reach a limit.
    if (error == SPNG_ECHUNK_LIMITS) {
        throw FileError("refused for safety: its metadata chunks hold more than " + std::to_string(kMaxChunkCacheBytes) +
                        " bytes together, past the limit");
    }
    const bool cut = error == SPNG_IO_EOF || error == SPNG_IO_ERROR || error == SPNG_EIO || error == SPNG_EOF ||
                     error == SPNG_EIDAT_TOO_SHORT;
    throw FileError(std::string(cut ? "truncated PNG: " : "corrupt PNG: ") + spng_strerror(error));
}

// The palette's alpha: none when the picture has no tRNS chunk.
spng_trns IndexedAlpha(spng_ctx* ctx) {
    spng_trns trns{};
    if (const int error = spng_get_trns(ctx, &trns); error != SPNG_ECHUNKAVAIL) Check(error);
    return trns;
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
void DecodeRowsOverBackground(spng_ctx* ctx, Picture& picture, const Colour& background) {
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
void DecodeInterlacedOverBackground(spng_ctx* ctx, Picture& picture, const Colour& background) {
    const std::size_t count = picture.PixelCount();
    const auto rgba = std::make_unique_for_overwrite<std::uint8_t[]>(4 * count);
    Check(spng_decode_image(ctx, rgba.get(), 4 * count, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    Flatten(rgba.get(), count, background, picture.data());
}

// The packed indexes decoded into the start of the picture's bytes, then
// expanded to colours from the last row up, each row's indexes unpacked
// before its colours are written: a row's colours never reach the packed rows
// above it (those take at most a byte a pixel, the colours three or four).
void DecodeIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, Picture& picture, const std::optional<Colour>& background) {
    spng_plte plte;
    Check(spng_get_plte(ctx, &plte));
    const spng_trns trns = IndexedAlpha(ctx);
    // Each entry as it is drawn: with its alpha when the picture keeps it,
    // else over the background when not opaque. Indexes past the palette fail
    // the picture when a pixel uses them.
    const auto size = static_cast<std::size_t>(picture.PixelBytes());
    std::array<std::uint8_t, 4 * TINTSORT_PALETTE_SIZE> rgba{};
    std::array<std::uint8_t, 4 * TINTSORT_PALETTE_SIZE> colours{};
    for (std::uint32_t e = 0; e < plte.n_entries; ++e) {
        const std::uint8_t alpha = e < trns.n_type3_entries ? trns.type3_alpha[e] : 255;
        rgba[4 * e] = plte.entries[e].red;
        rgba[4 * e + 1] = plte.entries[e].green;
        rgba[4 * e + 2] = plte.entries[e].blue;
        rgba[4 * e + 3] = alpha;
        if (picture.HasAlpha() || !background) {
            std::copy_n(&rgba[4 * e], size, &colours[size * e]);
        } else {
            Flatten(&rgba[4 * e], 1, *background, &colours[3 * e]);
        }
    }
    auto refuse = [&](unsigned index) {
        throw FileError("corrupt PNG: a pixel's palette index " + std::to_string(index) + " is past the palette's " +
                        std::to_string(plte.n_entries) + " entries");
    };
    std::size_t packedBytes = 0;
    Check(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &packedBytes));
    std::uint8_t* bytes = picture.data();
    std::fill_n(bytes, packedBytes, 0);  // interlaced rows below 8 bits are put together bit by bit
    Check(spng_decode_image(ctx, bytes, packedBytes, SPNG_FMT_PNG, 0));
    const auto depth = static_cast<unsigned>(ihdr.bit_depth);
    const unsigned mask = (1U << depth) - 1;
    const unsigned perByteShift = depth == 1 ? 3 : depth == 2 ? 2 : depth == 4 ? 1 : 0;  // log2 of indexes a byte
    const auto width = static_cast<std::size_t>(picture.width());
    const std::size_t rowBytes = (width * depth + kByteBits - 1) / kByteBits;
    std::vector<std::uint8_t> indexes(width);
    for (std::size_t y = static_cast<std::size_t>(picture.height()); y-- > 0;) {
        const std::uint8_t* packed = bytes + y * rowBytes;
        if (depth == kByteBits) {
            std::copy_n(packed, width, indexes.data());
        } else {
            const std::size_t inByte = (std::size_t{1} << perByteShift) - 1;
            for (std::size_t x = 0; x < width; ++x) {
                const auto shift = static_cast<unsigned>(kByteBits) - depth * (static_cast<unsigned>(x & inByte) + 1);
                indexes[x] = static_cast<std::uint8_t>((unsigned{packed[x >> perByteShift]} >> shift) & mask);
            }
        }
        std::uint8_t* out = bytes + size * y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned index = indexes[x];
            if (index >= plte.n_entries) refuse(index);
            std::copy_n(&colours[size * index], size, out + size * x);
        }
    }
}

void PutBe32(std::uint32_t value, std::uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Whether libspng takes the chunks around the pixel data the program read
// itself: in a file of one black pixel of the same kind, the chunks before
// and after the pixel data as they are, so that libspng's own rules (and
// its limits, the same chunks counted) decide on them. The pixel data it did
// not see was checked to the checksum already.
bool ChunksAroundPass(ByteSpan file, const PixelData& pixelData) {
    constexpr std::size_t kIhdrChunkEnd = kFirstChunkAt + kChunkFrame + 13;
    constexpr std::array<std::uint8_t, 4> kOneBlackRow{0, 0, 0, 0};  // the filter byte, then one pixel
    Bytes stand(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pixelData.firstIdat));
    PutBe32(1, stand.data() + kIhdrWidthAt);
    PutBe32(1, stand.data() + kIhdrWidthAt + 4);
    PutBe32(static_cast<std::uint32_t>(crc32(0, stand.data() + kFirstChunkAt + 4, kIhdrChunkEnd - kFirstChunkAt - 8)),
            stand.data() + kIhdrChunkEnd - 4);
    std::array<std::uint8_t, 64> deflated{};
    uLongf deflatedBytes = deflated.size();
    if (compress(deflated.data(), &deflatedBytes, kOneBlackRow.data(), kOneBlackRow.size()) != Z_OK) throw std::bad_alloc();
    const std::size_t idatAt = stand.size();
    stand.resize(idatAt + kChunkFrame + deflatedBytes);
    PutBe32(static_cast<std::uint32_t>(deflatedBytes), stand.data() + idatAt);
    std::copy_n("IDAT", 4, stand.data() + idatAt + 4);
    std::copy_n(deflated.data(), deflatedBytes, stand.data() + idatAt + 8);
    PutBe32(static_cast<std::uint32_t>(crc32(0, stand.data() + idatAt + 4, static_cast<uInt>(deflatedBytes + 4))),
            stand.data() + idatAt + 8 + deflatedBytes);
    stand.insert(stand.end(), file.begin() + static_cast<std::ptrdiff_t>(pixelData.after), file.end());
    const SpngContext owner = NewSpngContext(0);
    spng_ctx* ctx = owner.get();
    std::array<std::uint8_t, 3> pixel{};
    return spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes) == SPNG_OK &&
           spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD) == SPNG_OK &&
           spng_set_png_buffer(ctx, stand.data(), stand.size()) == SPNG_OK &&
           spng_decode_image(ctx, pixel.data(), pixel.size(), SPNG_FMT_PNG, 0) == SPNG_OK &&
           spng_decode_chunks(ctx) == SPNG_OK;
}

Picture DecodeChecked(spng_ctx* ctx, ByteSpan file, const DecodeOptions& options) {
    spng_ihdr ihdr;
    Check(spng_get_ihdr(ctx, &ihdr));
    const Dimensions size{ihdr.width, ihdr.height};
    CheckDimensions(size, options.maxPixels);
    const bool transparency = HasTransparency(ctx, ihdr);
    // Transparency is kept unless a background was given to put it over.
    Picture picture(size, transparency && !options.background);
    // Rows stored as the picture holds them are decoded in the file's own
    // format, which spares libspng's conversion: a third of the decode of an
    // 8-bit truecolour photograph.
    const bool stored = ihdr.bit_depth == 8 && (picture.HasAlpha() ? ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                                   : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR);
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        DecodeIndexed(ctx, ihdr, picture, options.background);
    } else if (!transparency) {
        // The usual photograph's file is read by the program itself, with
        // the work of a row done as it is inflated; libspng reads the rest.
        if (stored && ihdr.interlace_method == SPNG_INTERLACE_NONE) {
            const auto pixelData = DecodePlainRows(file, ihdr.width, ihdr.height, 3, options.threads, picture.data());
            if (pixelData && ChunksAroundPass(file, *pixelData)) return picture;
        }
        Check(spng_decode_image(ctx, picture.data(), 3 * picture.PixelCount(), stored ? SPNG_FMT_PNG : SPNG_FMT_RGB8, 0));
    } else if (picture.HasAlpha()) {
        Check(spng_decode_image(ctx, picture.data(), 4 * picture.PixelCount(), stored ? SPNG_FMT_PNG : SPNG_FMT_RGBA8,
                                SPNG_DECODE_TRNS));
    } else if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        DecodeRowsOverBackground(ctx, picture, *options.background);
    } else {
        DecodeInterlacedOverBackground(ctx, picture, *options.background);
    }
    // The chunks after the image data, which also checks the last one's checksum.
    Check(spng_decode_chunks(ctx));
    return picture;
}

}  // namespace

bool IsPng(ByteSpan file) {
    return file.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), file.begin());
}

std::optional<Dimensions> ProbePng(ByteSpan file) {
    if (file.size() < kIhdrEnd) return std::nullopt;
    return Dimensions{Be32(file.data() + kIhdrWidthAt), Be32(file.data() + kIhdrWidthAt + 4)};
}

bool PngMayHaveAlpha(ByteSpan file) {
    if (file.size() <= kIhdrColourTypeAt) return false;
    const std::uint8_t type = file[kIhdrColourTypeAt];
    if (type == kGreyAlpha || type == kTruecolourAlpha) return true;
    for (std::size_t at = kFirstChunkAt; file.size() - at >= kChunkFrame;) {
        const std::size_t length = Be32(file.data() + at);
        const auto* name = reinterpret_cast<const char*>(file.data() + at + 4);
        if (std::equal(name, name + 4, "tRNS")) return true;
        if (std::equal(name, name + 4, "IDAT") || length > file.size() - at - kChunkFrame) return false;
        at += kChunkFrame + length;
    }
    return false;
}

Picture DecodePng(ByteSpan file, const DecodeOptions& options) {
    const SpngContext owner = NewSpngContext(0);
    spng_ctx* ctx = owner.get();
    Check(spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes));
    Check(spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    Check(spng_set_png_buffer(ctx, file.data(), file.size()));
    // Told as too large before libspng finds such a size overflows its arithmetic.
    if (const auto declared = ProbePng(file)) CheckDimensions(*declared, options.maxPixels);
    return DecodeChecked(ctx, file, options);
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
