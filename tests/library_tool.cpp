// SPDX-License-Identifier: MIT
// The library through its public header alone, for the tests of the tintsort
// program to compare against. Raw pictures are red-green-blue bytes, rows
// packed top row first.
//
//   library_tool remap WIDTH HEIGHT DITHER TABLE ENTRIES < PICTURE > INDEXES
//   library_tool quantize METHOD[:COLOURS][,refined] WIDTH HEIGHT PICTURE [WIDTH HEIGHT PICTURE]... > TABLE
//
// DITHER is 0 (none), 1 (Floyd-Steinberg) or 2 (damped), METHOD 0 (box
// split) or 1 (network), TABLE a 768-byte colour table; with COLOURS (2 to
// 256) the quantizer builds that many entries and TABLE holds 3 bytes each;
// `refined` turns on exact colours and TINTSORT_REFINE_PASSES passes (the
// table then holds the palette's count of entries).
#include <tintsort.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadAll(std::istream& in, std::size_t size) {
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) {
        std::fprintf(stderr, "library_tool: short input\n");
        std::exit(1);
    }
    return bytes;
}

Bytes ReadFile(const char* path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    return ReadAll(in, size);
}

int Fail(tintsort_status status) {
    std::fprintf(stderr, "library_tool: %s\n", tintsort_status_string(status));
    return 1;
}

tintsort_image Image(const Bytes& pixels, int width, int height) {
    return tintsort_image{pixels.data(), width, height, static_cast<std::ptrdiff_t>(3) * width, TINTSORT_LAYOUT_RGB};
}

std::size_t Pixels(int width, int height) { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "remap") == 0) {
        const int width = std::atoi(argv[2]);
        const int height = std::atoi(argv[3]);
        const Bytes table = ReadFile(argv[5], TINTSORT_PALETTE_BYTES);
        const Bytes pixels = ReadAll(std::cin, 3 * Pixels(width, height));
        Bytes indexes(Pixels(width, height));
        const tintsort_image image = Image(pixels, width, height);
        const tintsort_status status = tintsort_remap(&image, table.data(), std::atoi(argv[6]),
                                                      static_cast<tintsort_dither>(std::atoi(argv[4])), nullptr,
                                                      indexes.data());
        if (status != TINTSORT_OK) return Fail(status);
        std::fwrite(indexes.data(), 1, indexes.size(), stdout);
        return 0;
    }
    if (argc >= 6 && (argc - 3) % 3 == 0 && std::strcmp(argv[1], "quantize") == 0) {
        std::vector<Bytes> pixels;
        std::vector<tintsort_image> images;
        for (int i = 3; i < argc; i += 3) {
            const int width = std::atoi(argv[i]);
            const int height = std::atoi(argv[i + 1]);
            pixels.push_back(ReadFile(argv[i + 2], 3 * Pixels(width, height)));
        }
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            const int i = 3 + 3 * static_cast<int>(k);
            images.push_back(Image(pixels[k], std::atoi(argv[i]), std::atoi(argv[i + 1])));
        }
        const char* colours = std::strchr(argv[2], ':');
        tintsort_options options;
        tintsort_options_init(&options);
        if (std::strstr(argv[2], ",refined") != nullptr) {
            options.exact_colors = 1;
            options.refine_passes = TINTSORT_REFINE_PASSES;
        }
        tintsort_palette palette;
        const tintsort_status status =
            tintsort_quantize_palette(images.data(), images.size(), static_cast<tintsort_method>(std::atoi(argv[2])),
                                      colours != nullptr ? std::atoi(colours + 1) : TINTSORT_PALETTE_SIZE, &options,
                                      &palette);
        if (status != TINTSORT_OK) return Fail(status);
        for (int i = 0; i < palette.count; ++i) std::fwrite(palette.entries[i], 1, 3, stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: library_tool remap W H DITHER TABLE ENTRIES | quantize METHOD[:COLOURS] (W H FILE)...\n");
    return 2;
}
