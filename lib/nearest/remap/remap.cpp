// SPDX-License-Identifier: MIT
#include "remap.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "diffusion.h"
#include "nearest_mapper.h"
#include "threads/parallel_parts.h"

namespace tintsort {

namespace {

// Pixels converted from the caller's layout at a time: a small buffer that
// stays in the cache, and many pixels per kernel call.
constexpr int kPiecePixels = 4096;
// Progress reports per call, at most.
constexpr int kReports = 128;

// The caller's rows as packed red-green-blue: packed rows where they are,
// others converted a piece of at most `piece` pixels of `group` rows at a time.
class RowReader {
public:
    RowReader(const ImageView& of, int group, int piecePixels)
        : image(of), piece(piecePixels),
          buffer(of.layout == TINTSORT_LAYOUT_RGB
                     ? nullptr
                     : new Rgb[static_cast<std::size_t>(group) * static_cast<std::size_t>(piecePixels)]) {}

    // rows[r], for r below count, holds the n pixels from x of row y + r.
    void Read(int y, int count, int x, int n, const Rgb** rows) {
        for (int r = 0; r < count; ++r) {
            if (!buffer) {
                rows[r] = reinterpret_cast<const Rgb*>(image.pixels + (y + r) * image.stride) + x;
            } else {
                Rgb* to = buffer.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(piece);
                image.ReadRow(y + r, x, n, to);
                rows[r] = to;
            }
        }
    }

private:
    const ImageView& image;
    int piece;
    std::unique_ptr<Rgb[]> buffer;
};

// Calls map(rows, count, x, n, y) for pieces of at most `piece` pixels of
// every `group` rows (1 to kMaxDiffusionRows; pieces of several rows
// are whole rows): rows[r], for r below count, holds the pixels from x of row
// y + r, packed red-green-blue. Reports the rows done; false once stopped.
template <typename Map>
bool ForEachPiece(const ImageView& image, int group, int piece, Progress& progress, Map map) {
    RowReader reader(image, group, piece);
    const Rgb* rows[kMaxDiffusionRows];
    const int rowsPerReport = std::max(1, image.height / kReports);
    for (int y = 0; y < image.height; y += group) {
        const int count = std::min(group, image.height - y);
        for (int x = 0; x < image.width; x += piece) {
            const int n = std::min(piece, image.width - x);
            reader.Read(y, count, x, n, rows);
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

// The remap without diffusion on `threads` threads: bands of rows, each
// thread with its own grid, chosen as for the whole picture.
bool RemapBands(const ImageView& image, const Rgb* entries, int count, int threads, Progress& progress,
                unsigned char* indexes) {
    struct Band {
        Band(const ImageView& image, const Rgb* entries, int count, std::int64_t pixels, int piece)
            : nearest(entries, count, pixels), reader(image, 1, piece) {}
        NearestMapper nearest;
        RowReader reader;
    };
    const int piece = std::min(image.width, kPiecePixels);
    const int rowsPerPart = std::max(1, image.height / kReports);
    const int parts = (image.height + rowsPerPart - 1) / rowsPerPart;
    return RunParts(
        parts, threads, kReports, progress,
        [&] { return std::make_unique<Band>(image, entries, count, image.PixelCount(), piece); },
        [&](std::unique_ptr<Band>& band, int part) {
            const Rgb* row = nullptr;
            for (int y = part * rowsPerPart; y < std::min(image.height, (part + 1) * rowsPerPart); ++y) {
                for (int x = 0; x < image.width; x += piece) {
                    const int n = std::min(piece, image.width - x);
                    band->reader.Read(y, 1, x, n, &row);
                    band->nearest.FindNearest(row, n, indexes + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x));
                }
            }
        });
}

}  // namespace

bool Remap(const ImageView& image, const Rgb* entries, int count, tintsort_dither dither, Progress& progress,
           unsigned char* indexes, int threads) {
    if (image.width == 0 || image.height == 0) return !progress.Report(1.0);
    const auto width = static_cast<std::size_t>(image.width);
    if (dither != TINTSORT_DITHER_NONE) {
        // Whole rows, several at a time, on the calling thread: the diffusion
        // carries each row's error to the next. (Its wavefront of groups of
        // rows on several threads hung under the sanitizers, every group
        // waiting on the one above, so it is left out until that is found.)
        Diffusion diffusion(entries, count, image.width, image.PixelCount(), dither == TINTSORT_DITHER_DAMPED);
        return ForEachPiece(image, diffusion.RowsAtOnce(), image.width, progress,
                            [&](const Rgb* const* rows, int n, int, int, int y) {
                                diffusion.MapRows(rows, n, indexes + static_cast<std::size_t>(y) * width);
                            });
    }
    if (threads > 1) return RemapBands(image, entries, count, threads, progress, indexes);
    NearestMapper nearest(entries, count, image.PixelCount());
    return ForEachPiece(image, 1, std::min(image.width, kPiecePixels), progress,
                        [&](const Rgb* const* rows, int, int x, int n, int y) {
                            nearest.FindNearest(rows[0], n, indexes + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
                        });
}

}  // namespace tintsort
