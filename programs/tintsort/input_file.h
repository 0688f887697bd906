// SPDX-License-Identifier: MIT
// The bytes of an input file, or of standard input for "-".
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

namespace tintsort::program {

// The most bytes an input may hold: a 16-bit RGBA PNG of the most pixels
// allowed takes 8 bytes a pixel stored without compression, and less than one
// more for its row filters, deflate blocks and chunks. A larger file, or a
// stream that goes on past it, is refused before it is all held.
inline constexpr std::int64_t kMaxInputBytes = 9 * kMaxPixels;

// Throws FileError with the system's reason when the file cannot be read,
// "too large" past kMaxInputBytes; std::bad_alloc when memory runs out.
Bytes ReadInput(const std::string& path);

}  // namespace tintsort::program
