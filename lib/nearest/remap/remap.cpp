// SPDX-License-Identifier: MIT
#include "remap.h"

#include <algorithm>
#include <memory>

#include "diffusion.h"
#include "nearest_mapper.h"

namespace tintsort {

namespace {

// Pixels converted from the caller's layout at a time: a small buffer that
// stays in the cache, and many pixels per kernel call.
constexpr int kPiecePixels = 4096;
// Progress reports per call, at most.
constexpr int kReports = 128;

// Calls map(rows, count, x, n, y) for pieces of at most `piece` pixels of
// every `group` rows (1 to kMaxDiffusionRows; pieces of several rows
// are whole rows): rows[r], for r below count, holds the pixels from x of row
// y + r, packed red-green-blue. Reports the rows done; false once stopped.
template <typename Map>
bool ForEachPiece(const ImageView& image, int group, int piece, Progress& progress, Map map) {
    // Packed rows are read where they are; others are converted piece by piece.
    const bool packed = image.layout == TINTSORT_LAYOUT_RGB;
    std::unique_ptr<Rgb[]> buffer(packed ? nullptr : new Rgb[static_cast<std::size_t>(group) * static_cast<std::size_t>(piece)]);
    const Rgb* rows[kMaxDiffusionRows];
    const int rowsPerReport = std::max(1, image.height / kReports);
    for (int y = 0; y < image.height; y += group) {
        const int count = std::min(group, image.height - y);
        for (int x = 0; x < image.width; x += piece) {
            const int n = std::min(piece, image.width - x);
            for (int r = 0; r < count; ++r) {
                if (packed) {
                    rows[r] = reinterpret_cast<const Rgb*>(image.pixels + (y + r) * image.stride) + x;
                } else {
                    Rgb* to = buffer.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(piece);
                    image.ReadRow(y + r, x, n, to);
                    rows[r] = to;
                }
            }
            map(rows, count, x, n, y);
        }
        // A report each time the rows done pass a multiple of rowsPerReport,
        // and after the last row.
        const int done = y + count;
        const bool report = done / rowsPerReport > y / rowsPerReport || done == image.height;
        if (report && progress.Report(static_cast<double>(done) / image.height)) return false;
    }
    return true;
}

}  // namespace

bool Remap(const ImageView& image, const Rgb* entries, int count, tintsort_dither dither, Progress& progress,
           unsigned char* indexes) {
    if (image.width == 0 || image.height == 0) return !progress.Report(1.0);
    const auto width = static_cast<std::size_t>(image.width);
    if (dither != TINTSORT_DITHER_NONE) {
        // Whole rows, several at a time: the diffusion carries each row's
        // error to the next.
        Diffusion diffusion(entries, count, image.width, image.PixelCount(), dither == TINTSORT_DITHER_DAMPED);
        return ForEachPiece(image, diffusion.RowsAtOnce(), image.width, progress,
                            [&](const Rgb* const* rows, int n, int, int, int y) {
                                diffusion.MapRows(rows, n, indexes + static_cast<std::size_t>(y) * width);
                            });
    }
    NearestMapper nearest(entries, count, image.PixelCount());
    return ForEachPiece(image, 1, std::min(image.width, kPiecePixels), progress,
                        [&](const Rgb* const* rows, int, int x, int n, int y) {
                            nearest.FindNearest(rows[0], n, indexes + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
                        });
}

}  // namespace tintsort
