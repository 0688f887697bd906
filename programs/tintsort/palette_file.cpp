// SPDX-License-Identifier: MIT
#include "palette_file.h"

#include <spng.h>

#include <algorithm>
#include <memory>

#include "decoders.h"
#include "input_file.h"
#include "png_encode.h"
#include "safe_output.h"
#include "spng_context.h"

namespace tintsort::program {

namespace {

// The colour table with a trailer: 2 bytes of entry count, 2 of a
// transparent index.
constexpr std::size_t kTrailerBytes = 4;
// The transparent index of a table with no transparent entry.
constexpr int kNoTransparentIndex = 0xFFFF;

// Takes the palette from the header and the chunks ahead of the image data, so no pixel is
// decoded. The indexed type is checked first because a truecolour PNG may also carry a PLTE, as a
// mere suggestion of colours.
Palette FromPng(const Bytes& file) {
    const SpngContext ctx = NewSpngContext(0);
    spng_set_png_buffer(ctx.get(), file.data(), file.size());
    spng_ihdr ihdr;
    if (const int error = spng_get_ihdr(ctx.get(), &ihdr); error != SPNG_OK) {
        throw FileError(std::string("corrupt PNG: ") + spng_strerror(error));
    }
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) throw FileError("a PNG without a palette (not an indexed PNG)");
    spng_plte plte;
    if (const int error = spng_get_plte(ctx.get(), &plte); error != SPNG_OK) {
        throw FileError(std::string("corrupt PNG: ") + spng_strerror(error));
    }
    spng_trns trns{};
    // SPNG_ECHUNKAVAIL only says that there is no tRNS chunk. The zeroed `trns` then has no
    // entries, and no alpha is copied below.
    if (const int error = spng_get_trns(ctx.get(), &trns); error != SPNG_OK && error != SPNG_ECHUNKAVAIL) {
        throw FileError(std::string("corrupt PNG: ") + spng_strerror(error));
    }
    Palette palette;
    palette.entries = static_cast<int>(plte.n_entries);
    for (std::uint32_t e = 0; e < plte.n_entries; ++e) {
        palette.rgb[3 * e] = plte.entries[e].red;
        palette.rgb[3 * e + 1] = plte.entries[e].green;
        palette.rgb[3 * e + 2] = plte.entries[e].blue;
        // tRNS may be shorter than the palette: with 3 alphas for 10 colours, entries 3 to 9 keep
        // the alpha that Palette starts with.
        if (e < trns.n_type3_entries) palette.alpha[e] = trns.type3_alpha[e];
    }
    return palette;
}

}  // namespace

Palette ReadPalette(const std::string& path) {
    const Bytes file = ReadInput(path);
    if (IsPng(file)) return FromPng(file);
    Palette palette;
    // A raw table has no signature, so its length alone tells the layouts apart.
    if (file.size() == TINTSORT_PALETTE_BYTES + kTrailerBytes) {
        // High byte first: 0x01 0x00 is 256.
        palette.entries = file[TINTSORT_PALETTE_BYTES] << 8 | file[TINTSORT_PALETTE_BYTES + 1];
        if (palette.entries < 1 || palette.entries > TINTSORT_PALETTE_SIZE) {
            throw FileError("a colour table whose count says " + std::to_string(palette.entries) +
                            " entries; it holds 1 to 256");
        }
    } else if (file.size() != TINTSORT_PALETTE_BYTES) {
        throw FileError("not a palette: a colour table is 768 or 772 bytes, this file " + std::to_string(file.size()) +
                        ", and it is no indexed PNG");
    }
    // All 256 colours are copied even when the trailer counts fewer; `entries` says how many are
    // in use.
    std::copy_n(file.begin(), TINTSORT_PALETTE_BYTES, palette.rgb.begin());
    if (file.size() == TINTSORT_PALETTE_BYTES + kTrailerBytes) {
        const int transparent = file[TINTSORT_PALETTE_BYTES + 2] << 8 | file[TINTSORT_PALETTE_BYTES + 3];
        // The count was checked to be at most 256, so this comparison also keeps the index inside
        // `alpha`, and 0xFFFF always fails it.
        if (transparent < palette.entries) palette.alpha[static_cast<std::size_t>(transparent)] = 0;
    }
    return palette;
}

// Picks the simplest layout that loses nothing. A table can mark one entry as fully transparent
// and no more, so anything beyond that needs a PNG's tRNS.
void WritePalette(const std::string& path, const Palette& palette, bool overwrite) {
    const Existing existing = overwrite ? Existing::kReplace : Existing::kKeep;
    // Alphas past the entry count are unused and must not sway the choice of layout.
    const auto end = palette.alpha.begin() + palette.entries;
    const auto translucent = std::count_if(palette.alpha.begin(), end, [](std::uint8_t a) { return a != 0 && a != TINTSORT_OPAQUE; });
    const auto transparent = std::count(palette.alpha.begin(), end, 0);
    // Alphas 0, 255, 255 still fit a table; 0, 0, 255 or 128, 255, 255 do not.
    if (translucent > 0 || transparent > 1) {
        // make_unique zeroes the single index, so the pixel uses entry 0.
        IndexedPicture one{1, 1, std::make_unique<std::uint8_t[]>(1), palette};
        WriteWhole(path, EncodeIndexedPng(one, kDefaultCompressionLevel).Bytes(), existing);
        return;
    }
    if (palette.entries == TINTSORT_PALETTE_SIZE && transparent == 0) {
        WriteWhole(path, palette.rgb, existing);
        return;
    }
    // More than one transparent entry has already returned above, so the first one found is the
    // only one.
    const int transparentIndex = transparent == 0 ? kNoTransparentIndex : static_cast<int>(std::find(palette.alpha.begin(), end, 0) - palette.alpha.begin());
    Bytes table(palette.rgb.begin(), palette.rgb.end());
    // The order must match ReadPalette, count first: 17 entries with entry 0 transparent give the
    // bytes 0, 17, 0, 0.
    for (const int field : {palette.entries, transparentIndex}) {
        table.push_back(static_cast<std::uint8_t>(field >> 8));
        table.push_back(static_cast<std::uint8_t>(field & 0xFF));
    }
    WriteWhole(path, table, existing);
}

}  // namespace tintsort::program
