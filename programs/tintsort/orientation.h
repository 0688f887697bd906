// SPDX-License-Identifier: MIT
// EXIF orientation: the tag read from a picture's EXIF data (through
// libexif), and the stored picture turned the way it is meant to be seen.
#pragma once

#include <array>
#include <cstdint>

#include "decode.h"

namespace tintsort::program {

// Tag value 1: the rows as stored, top row first.
constexpr int kStoredOrientation = 1;

// How EXIF data starts in a JPEG's APP1 segment, before its TIFF structure.
constexpr std::array<std::uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

// The orientation tag of the first image directory in `exif`, EXIF data as a
// JPEG's APP1 segment holds it (kExifHeader, then the TIFF structure); 1 when
// the data or the tag is missing, damaged or out of the range 1 to 8.
int ExifOrientation(ByteSpan exif);

// The picture as displayed for a tag value of 1 to 8: 2 mirrors it left to
// right, 3 turns it half round, 4 mirrors it top to bottom, 5 swaps rows and
// columns, 6 turns it a quarter clockwise, 7 swaps rows and columns across
// the other diagonal, 8 turns it a quarter anticlockwise. Needs room for a
// second copy of the pixels for any value but 1.
Picture Oriented(Picture stored, int orientation);

}  // namespace tintsort::program
