// SPDX-License-Identifier: MIT
// Indexed PNG files (colour type 3, the smallest bit depth of 1, 2, 4 or 8
// that holds the palette, PLTE and, when some entry is not opaque, tRNS)
// whose rows are filtered with one type and deflated in pieces on several
// threads, the file's bytes the same for every thread count.
//
// The pieces: the filtered rows (a filter type byte, then the row) in runs of
// PieceRows(row bytes) rows from the top, whatever the thread count. Each
// piece is deflated on its own with the 32 KiB of filtered bytes before it as
// its dictionary (so its matches may reach back into the piece above, as one
// stream's would) and ends on a byte boundary (a sync flush), the last with
// the stream's end; the zlib stream is its two-byte header, the pieces in
// order and the Adler-32 of all the filtered bytes. Each piece is an IDAT
// chunk of its own, the first led by the header, the last followed by the
// checksum.
#pragma once

#include <cstdint>

#include "indexed.h"
#include "png_encode.h"

namespace tintsort::program {

// The filter of every row before deflate (PNG's filter types).
enum class RowFilters : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kPaeth = 4 };

// Filtered bytes a piece holds at least (whole rows, one row at least): see
// docs/benchmarks.md for what smaller pieces cost in file size.
constexpr std::int64_t kPieceBytes = std::int64_t{1} << 20;

// Rows in each piece but the last, for rows of `rowBytes` after their filter byte.
std::int32_t PieceRows(std::int64_t rowBytes);

// Throws FileError for a picture PNG cannot hold (no rows or no columns),
// std::bad_alloc when memory runs out.
EncodedPng EncodePiecewisePng(const IndexedPicture& picture, int compressionLevel, RowFilters filters, int threads);

}  // namespace tintsort::program
