// SPDX-License-Identifier: MIT
// Colour tables on disk. Read (--map): 768 bytes of 256 red-green-blue
// entries; 772 bytes, whose last four hold the entry count and a transparent
// index (big-endian; 65535 or an index past the count is none); or the
// palette of an indexed PNG with its tRNS. Written (--palette), for an
// opaque palette the 768-byte layout at 256 entries, the 772-byte one with
// no transparent index for fewer; the 772-byte one with its transparent
// index when one entry is transparent and the others opaque; otherwise a
// one-pixel indexed PNG whose PLTE and tRNS are the palette.
#pragma once

#include <string>

#include "indexed.h"

namespace tintsort::program {

// Throws FileError with the reason the file holds no usable palette.
Palette ReadPalette(const std::string& path);

// Throws FileError when it cannot be written.
void WritePalette(const std::string& path, const Palette& palette, bool overwrite);

}  // namespace tintsort::program
