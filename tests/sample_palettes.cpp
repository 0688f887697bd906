// SPDX-License-Identifier: MIT
#include "sample_palettes.h"

#include <optional>
#include <stdexcept>

#include "bmp/bitmap.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// The quantizer gets the palette as a pointer to its first entry's red byte, so the entries must
// lie as packed three-byte colours. Any status but TINTSORT_OK throws, so no half-built palette is
// returned.
std::vector<Rgb> Quantized(const SamplePicture& picture, tintsort_method method) {
    const tintsort_image image = ImageOf(picture);
    std::vector<Rgb> palette(TINTSORT_PALETTE_SIZE);
    if (tintsort_quantize(&image, 1, method, nullptr, &palette[0].red) != TINTSORT_OK) {
        throw std::runtime_error("cannot quantize " + picture.name);
    }
    return palette;
}

}  // namespace

const std::vector<SamplePicture>& SamplePictures() {
    // Loaded on the first call. If a picture fails to load, the exception leaves the static
    // uninitialized and the next call starts over.
    static const std::vector<SamplePicture> pictures = [] {
        std::vector<SamplePicture> out;
        for (const char* name : {"astronaut.bmp", "chelsea.bmp", "coffee.bmp", "retina.bmp"}) {
            Bitmap bitmap;
            const std::string path = std::string(TINTSORT_SAMPLES) + "/" + name;
            if (!bitmap.Load(path.c_str())) throw std::runtime_error("cannot load " + path);
            out.push_back({name, static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
                           std::vector<Rgb>(bitmap.pixels, bitmap.pixels + std::size_t{bitmap.width} * bitmap.height)});
        }
        return out;
    }();
    return pictures;
}

const NamedPalette& SamplePalette(int which) {
    static std::optional<NamedPalette> palettes[kSamplePalettes];
    std::optional<NamedPalette>& palette = palettes[which];
    if (!palette) {
        // Two palettes share a picture: for which = 5, 5 / 2 = 2 picks coffee.bmp and the odd
        // remainder the network quantizer. which must lie in 0 to 7.
        const SamplePicture& p = SamplePictures()[static_cast<std::size_t>(which / 2)];
        const bool network = which % 2 == 1;
        palette = NamedPalette{p.name + (network ? " network" : " box split"),
                               Quantized(p, network ? TINTSORT_METHOD_NETWORK : TINTSORT_METHOD_BOX_SPLIT)};
    }
    return *palette;
}

// The image borrows the picture's pixels, so the picture must outlive it. Rows follow each other
// without padding.
tintsort_image ImageOf(const SamplePicture& picture) {
    return {picture.pixels.data(), picture.width, picture.height, static_cast<std::ptrdiff_t>(picture.width) * 3,
            TINTSORT_LAYOUT_RGB};
}
