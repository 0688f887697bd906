// SPDX-License-Identifier: MIT
#include "library_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Lays test pixels out in memory the way a caller would and runs the library's calls on them,
// returning status and output together. A LaidOutPicture owns its bytes and gives out a descriptor
// that points into them, so it has to outlive every call made with that descriptor. Quantize and
// Remap fill their output with kCanary beforehand, which lets tests see whether a failed call
// wrote anything.
int PixelBytes(tintsort_layout layout) {
    return layout == TINTSORT_LAYOUT_RGB || layout == TINTSORT_LAYOUT_BGR ? 3 : 4;
}

}  // namespace

LaidOutPicture::LaidOutPicture(const std::vector<Rgb>& pixels, int width, int height, const LayoutCase& layout) {
    // Both factors are widened before multiplying, so the product cannot overflow an int. A
    // mismatch would make the copy loop below read past `pixels` or leave some of them out.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("pixels do not fill the picture");
    }
    const int size = PixelBytes(layout.layout);
    const bool blueFirst = layout.layout == TINTSORT_LAYOUT_BGR || layout.layout == TINTSORT_LAYOUT_BGRA;
    // A row of 131 pixels of 4 bytes with 3 bytes of padding takes 527 bytes.
    const std::size_t stride = static_cast<std::size_t>(size * width + layout.padding);
    // At least one byte, so that even an empty picture has a pixel pointer.
    bytes.resize(std::max<std::size_t>(stride * static_cast<std::size_t>(height), 1));
    // A fixed seed gives the same noise in every run. The whole buffer is filled first and the
    // colours are written over it, so fourth bytes and padding keep the noise.
    std::uint32_t noise = 0x9E3779B9u;
    for (unsigned char& b : bytes) {
        noise = noise * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        b = static_cast<unsigned char>(noise >> 24);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            unsigned char* at = bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(size * x);
            at[0] = blueFirst ? p.blue : p.red;
            at[1] = p.green;
            at[2] = blueFirst ? p.red : p.blue;
        }
    }
    // Set last, once `bytes` has its final size, since a resize could move the buffer away from
    // under this pointer.
    described = tintsort_image{bytes.data(), width, height, static_cast<std::ptrdiff_t>(stride), layout.layout};
}

CallResult Quantize(const std::vector<tintsort_image>& images, tintsort_method method, const tintsort_options* options) {
    CallResult r{TINTSORT_OK, Bytes(TINTSORT_PALETTE_BYTES, kCanary)};
    r.status = tintsort_quantize(images.data(), images.size(), method, options, r.output.data());
    return r;
}

CallResult Quantize(const tintsort_image& image, tintsort_method method, const tintsort_options* options) {
    return Quantize(std::vector<tintsort_image>{image}, method, options);
}

CallResult Remap(const tintsort_image& image, const Bytes& palette, tintsort_dither dither,
                 const tintsort_options* options) {
    // One byte more than the indexes, so that an empty picture has a buffer
    // too, and a write past the end shows.
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    CallResult r{TINTSORT_OK, Bytes(count + 1, kCanary)};
    r.status = tintsort_remap(&image, palette.data(), static_cast<std::int32_t>(palette.size() / 3), dither, options,
                              r.output.data());
    // Checked before the extra byte is dropped; after that the output holds one index per pixel.
    if (r.output.back() != kCanary) ADD_FAILURE() << "remap wrote past the indexes";
    r.output.pop_back();
    return r;
}

std::vector<Rgb> Crop(const std::vector<Rgb>& pixels, int width, int x, int y, int cropWidth, int cropHeight) {
    std::vector<Rgb> out;
    for (int row = y; row < y + cropHeight; ++row) {
        // The part must lie inside the picture. Row 150, column 100 of a 600-pixel-wide picture
        // starts at 150 * 600 + 100 = 90100.
        const auto start = pixels.begin() + static_cast<std::ptrdiff_t>(row) * width + x;
        out.insert(out.end(), start, start + cropWidth);
    }
    return out;
}

std::vector<Rgb> ColoursOf(const Bytes& indexes, const Bytes& palette) {
    std::vector<Rgb> out;
    for (unsigned char i : indexes) {
        // Index 5 takes bytes 15 to 17. at() throws for an index past the palette's end, so a bad
        // index fails the test.
        const std::size_t at = 3 * std::size_t{i};
        out.push_back(Rgb{palette.at(at), palette.at(at + 1), palette.at(at + 2)});
    }
    return out;
}

// GoogleTest finds this through the argument's type, so it must stay in the global namespace,
// where tintsort_status is declared.
void PrintTo(tintsort_status status, std::ostream* out) {
    *out << static_cast<int>(status) << " (" << tintsort_status_string(status) << ")";
}
