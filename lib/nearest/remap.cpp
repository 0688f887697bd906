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

// Calls map(pixels, x, n, y) for pieces of at most `piece` pixels of every
// row, packed red-green-blue, and reports the rows done; false once stopped.
template <typename Map>
bool ForEachPiece(const ImageView& image, int piece, Progress& progress, Map map) {
    // Packed rows are read where they are; others are converted piece by piece.
    std::unique_ptr<Rgb[]> buffer(image.layout == TINTSORT_LAYOUT_RGB ? nullptr : new Rgb[static_cast<std::size_t>(piece)]);
    const int rowsPerReport = std::max(1, image.height / kReports);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; x += piece) {
            const int n = std::min(piece, image.width - x);
            const Rgb* pixels = reinterpret_cast<const Rgb*>(image.pixels + y * image.stride) + x;
            if (buffer) {
                image.ReadRow(y, x, n, buffer.get());
                pixels = buffer.get();
            }
            map(pixels, x, n, y);
        }
        if ((y + 1) % rowsPerReport == 0 && progress.Report(static_cast<double>(y + 1) / image.height)) return false;
    }
    return true;
}

}  // namespace

bool Remap(const ImageView& image, const Rgb* entries, int count, bool diffuse, Progress& progress,
           unsigned char* indexes) {
    if (image.width == 0 || image.height == 0) return !progress.Report(1.0);
    const auto width = static_cast<std::size_t>(image.width);
    if (diffuse) {
        // Whole rows: the diffusion carries each row's error to the next.
        Diffusion diffusion(entries, count, image.width, image.PixelCount());
        return ForEachPiece(image, image.width, progress,
                            [&](const Rgb* pixels, int, int, int y) { diffusion.MapRow(pixels, indexes + static_cast<std::size_t>(y) * width); });
    }
    NearestMapper nearest(entries, count, image.PixelCount());
    return ForEachPiece(image, std::min(image.width, kPiecePixels), progress, [&](const Rgb* pixels, int x, int n, int y) {
        nearest.FindNearest(pixels, n, indexes + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
    });
}

}  // namespace tintsort
