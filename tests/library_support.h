// SPDX-License-Identifier: MIT
// Fixtures of the library tests: pictures laid out as a caller holds them,
// and the library's calls with their outputs in vectors.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "test_support.h"
#include "tintsort.h"

// The pixel layouts a caller may hand over, each also with rows padded past
// their pixels.
struct LayoutCase {
    const char* name;
    tintsort_layout layout;
    int padding;  // bytes after each row's pixels
};

inline constexpr LayoutCase kLayoutCases[] = {
    {"rgb", TINTSORT_LAYOUT_RGB, 0},         {"bgr", TINTSORT_LAYOUT_BGR, 0},
    {"rgba", TINTSORT_LAYOUT_RGBA, 0},       {"bgra", TINTSORT_LAYOUT_BGRA, 0},
    {"rgb_padded", TINTSORT_LAYOUT_RGB, 5},  {"bgr_padded", TINTSORT_LAYOUT_BGR, 1},
    {"rgba_padded", TINTSORT_LAYOUT_RGBA, 8}, {"bgra_padded", TINTSORT_LAYOUT_BGRA, 3},
};

// A picture stored in one layout. Alpha and padding bytes hold noise, which
// the library must never read as colour.
class LaidOutPicture {
public:
    LaidOutPicture(const std::vector<Rgb>& pixels, int width, int height, const LayoutCase& layout);
    LaidOutPicture(const LaidOutPicture&) = delete;
    LaidOutPicture& operator=(const LaidOutPicture&) = delete;
    const tintsort_image& image() const { return described; }

private:
    Bytes bytes;
    tintsort_image described;
};

// Bytes the library's calls are given to fill: a failed call must leave
// every one of them as it was.
inline constexpr unsigned char kCanary = 0xC3;

struct CallResult {
    tintsort_status status;
    Bytes output;  // the palette or the indexes; all kCanary unless written
};

CallResult Quantize(const std::vector<tintsort_image>& images, tintsort_method method,
                    const tintsort_options* options = nullptr);
CallResult Quantize(const tintsort_image& image, tintsort_method method, const tintsort_options* options = nullptr);

// `palette` holds palette.size() / 3 entries.
CallResult Remap(const tintsort_image& image, const Bytes& palette, tintsort_dither dither,
                 const tintsort_options* options = nullptr);

// A row-major part of a picture.
std::vector<Rgb> Crop(const std::vector<Rgb>& pixels, int width, int x, int y, int cropWidth, int cropHeight);

// The colours `indexes` pick from `palette` (3 bytes an entry).
std::vector<Rgb> ColoursOf(const Bytes& indexes, const Bytes& palette);

// Failures name the status, not its number.
void PrintTo(tintsort_status status, std::ostream* out);
