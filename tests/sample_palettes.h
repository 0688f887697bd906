// SPDX-License-Identifier: MIT
// The sample photographs with their sizes, and the palettes both quantizers
// build for them, loaded and built once per test program.
#pragma once

#include <string>
#include <vector>

#include "pixels/rgb.h"
#include "tintsort.h"

struct SamplePicture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<tintsort::Rgb> pixels;  // top row first
};

struct NamedPalette {
    std::string name;
    std::vector<tintsort::Rgb> entries;
};

const std::vector<SamplePicture>& SamplePictures();

// Box split, then network, for each picture in turn: palette 2i + 1 is the
// network palette of picture i. Each is built the first time it is asked for.
constexpr int kSamplePalettes = 8;
const NamedPalette& SamplePalette(int which);

tintsort_image ImageOf(const SamplePicture& picture);
