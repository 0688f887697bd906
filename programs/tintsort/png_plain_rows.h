// SPDX-License-Identifier: MIT
// The pixel data of a PNG laid out the plain way (one run of IDAT chunks,
// every checksum right, one zlib stream ending with the last row), inflated
// and unfiltered straight into the picture's rows, each row as it comes: no
// conversion and no copy. Anything else is left to libspng, which then tells
// what is wrong, so that a file decodes to the same pixels or fails with the
// same message either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tintsort::program {

// Rows of `width` pixels of `channels` 8-bit samples, not interlaced, into
// `out` (`height` rows, packed); `channels` is 3 or 4. The chunks before the
// first IDAT are taken as libspng found them, and those after the pixel data
// are the caller's to check. With `threads` above 1 a second thread
// unfilters the rows behind the inflating one (the same bytes; one thread
// when none can be started). Returns where the pixel data lies, or nothing,
// `out` partly written, when the file is not laid out so; throws nothing but
// std::bad_alloc.
struct PixelData {
    std::size_t firstIdat;  // offsets in the file
    std::size_t after;      // of the first chunk past the last IDAT
};
std::optional<PixelData> DecodePlainRows(std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height,
                                         int channels, int threads, std::uint8_t* out);

}  // namespace tintsort::program
