// SPDX-License-Identifier: MIT
// One colour or pixel: red, green, blue bytes in that order (byte 0 is red).
// Only BMP files store blue first; the bitmap reader and writer convert.
#pragma once

namespace tintsort {

struct Rgb {
    unsigned char red;
    unsigned char green;
    unsigned char blue;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

static_assert(sizeof(Rgb) == 3, "pixel arrays are packed three-byte triples");

}  // namespace tintsort
