// SPDX-License-Identifier: MIT
// Uncompressed 24-bit BMP pictures in memory and on disk (the layout and the
// reading rules are in bmp_reader.h).
#pragma once

#include <cstdint>

#include "bmp_reader.h"
#include "pixels/rgb.h"

namespace tintsort::bmp {

class Bitmap {
public:
    Bitmap() = default;
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // False after printing a message (without a line break).
    bool Load(const char* path);
    bool Save(const char* path) const;

    BmpFileHeader fileHeader{};
    BmpInfoHeader infoHeader{};
    Rgb* pixels = nullptr;  // owned; width x height, row-major, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace tintsort::bmp
