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

std::atomic<DiffusionGroupHook*> groupHook{nullptr};

void GroupMoment(int group, bool mapped) {
    if (DiffusionGroupHook* hook = groupHook.load()) hook(group, mapped);
}

// The caller's rows as packed red-green-blue: packed rows where they are,
// others converted a piece of at most `piece` pixels of `group` rows at a time
// (and the rows around them when `framed`).
class RowReader {
public:
    RowReader(const ImageView& of, int group, int piecePixels, bool framed = false)
        : image(of), piece(piecePixels), frame(framed ? 1 : 0),
          buffer(of.layout == TINTSORT_LAYOUT_RGB
                     ? nullptr
                     : new Rgb[static_cast<std::size_t>(group + 2 * frame) * static_cast<std::size_t>(piecePixels)]) {}

    // rows[r], for r below count, holds the n pixels from x of row y + r;
    // framed, rows[-1] and rows[count] too, the rows above and below them
    // (the row itself past the picture's top or bottom).
    void Read(int y, int count, int x, int n, const Rgb** rows) {
        for (int r = -frame; r < count + frame; ++r) {
            const int from = std::clamp(y + r, 0, image.height - 1);
            if (!buffer) {
                rows[r] = reinterpret_cast<const Rgb*>(image.pixels + from * image.stride) + x;
            } else {
                Rgb* to = buffer.get() + static_cast<std::size_t>(r + frame) * static_cast<std::size_t>(piece);
                image.ReadRow(from, x, n, to);
                rows[r] = to;
            }
        }
    }

private:
    const ImageView& image;
    int piece;
    int frame;
    std::unique_ptr<Rgb[]> buffer;
};

// Calls map(rows, count, x, n, y) for pieces of at most `piece` pixels of
// every `group` rows (1 to kMaxDiffusionRows; pieces of several rows
// are whole rows): rows[r], for r below count, holds the pixels from x of row
// y + r, packed red-green-blue, and rows[-1] and rows[count] when `framed`
// (RowReader). Reports the rows done; false once stopped.
template <typename Map>
bool ForEachPiece(const ImageView& image, int group, int piece, bool framed, Progress& progress, Map map) {
    RowReader reader(image, group, piece, framed);
    const Rgb* frame[kMaxDiffusionRows + 2];
    const Rgb** rows = frame + 1;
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

// The rows a diffusion maps at once (Diffusion::RowsAtOnce).
int RowsPerGroup(int width) { return width <= Diffusion::kMaxGroupedWidth ? kMaxDiffusionRows : 1; }

// Diffusion on `threads` threads (2 or more, no more than groups of rows) as a wavefront of groups of rows: each group
// runs behind the group above, its error rows shared through a ring of
// threads + 1 rows. Groups start in order and a group's rows end only after
// those above, so when a group starts, the groups threads + 1 above it have
// published their whole rows and left the ring's row and count it writes.
bool DiffuseGroups(const ImageView& image, const Rgb* entries, int count, bool damped, int threads,
                   Progress& progress, unsigned char* indexes) {
    struct Group {
        Group(const ImageView& image, const Rgb* entries, int count, std::int64_t pixels, bool damped, int rows)
            : diffusion(entries, count, image.width, pixels, damped), reader(image, rows, image.width, true) {}
        Diffusion diffusion;
        RowReader reader;
    };
    const int rowsAtOnce = RowsPerGroup(image.width);
    const int parts = (image.height + rowsAtOnce - 1) / rowsAtOnce;
    const auto ringRows = static_cast<std::size_t>(threads) + 1;
    const std::size_t lanes = kErrorLanes * (static_cast<std::size_t>(image.width) + 2);
    // Zeros: the first row receives no error.
    std::vector<std::int16_t> ring(ringRows * lanes);
    // Pixels done of each group's last row, as group x (width + 1) + pixels, so
    // that a count only grows as groups go round the ring. Each on a cache
    // line of its own: a group's stores would otherwise take the line from
    // every group waiting on another count.
    struct alignas(64) Count {
        std::atomic<std::int64_t> value{-1};
    };
    std::vector<Count> done(ringRows);
    const std::int64_t span = image.width + 1;
    return RunParts(
        parts, threads, kReports, progress,
        [&] { return std::make_unique<Group>(image, entries, count, image.PixelCount(), damped, rowsAtOnce); },
        [&](std::unique_ptr<Group>& group, int part) {
            GroupMoment(part, false);
            const int y = part * rowsAtOnce;
            const int rows = std::min(rowsAtOnce, image.height - y);
            const Rgb* frame[kMaxDiffusionRows + 2];
            const Rgb** source = frame + 1;
            group->reader.Read(y, rows, 0, image.width, source);
            const auto above = static_cast<std::size_t>(part) % ringRows;
            const auto below = static_cast<std::size_t>(part + 1) % ringRows;
            // The first group waits for nothing: a count of its own, always full.
            std::atomic<std::int64_t> top{image.width};
            const WavefrontLink link{part == 0 ? &top : &done[(above + ringRows - 1) % ringRows].value,
                                     part == 0 ? 0 : (part - 1) * span, &done[above].value, part * span};
            // A group that fails lets the ones below it end (the call fails).
            // One that ends has published its whole row and must not store
            // again: its thread may be held back until the ring has come
            // round, and the count is then another group's.
            try {
                group->diffusion.MapLinkedRows(source, rows, indexes + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                                               source[-1], source[rows], ring.data() + above * lanes, ring.data() + below * lanes, link);
            } catch (...) {
                link.Publish(image.width);
                throw;
            }
            GroupMoment(part, true);
        });
}

}  // namespace

void SetDiffusionGroupHookForTesting(DiffusionGroupHook* hook) { groupHook.store(hook); }

bool Remap(const ImageView& image, const Rgb* entries, int count, tintsort_dither dither, Progress& progress,
           unsigned char* indexes, int threads) {
    if (image.width == 0 || image.height == 0) return !progress.Report(1.0);
    const auto width = static_cast<std::size_t>(image.width);
    if (dither != TINTSORT_DITHER_NONE) {
        // No more threads than groups of rows: the ring holds a row for each.
        const int groups = (image.height + RowsPerGroup(image.width) - 1) / RowsPerGroup(image.width);
        if (std::min(threads, groups) > 1) {
            return DiffuseGroups(image, entries, count, dither == TINTSORT_DITHER_DAMPED, std::min(threads, groups),
                                 progress, indexes);
        }
        // Whole rows, several at a time: the diffusion carries each row's
        // error to the next.
        Diffusion diffusion(entries, count, image.width, image.PixelCount(), dither == TINTSORT_DITHER_DAMPED);
        return ForEachPiece(image, diffusion.RowsAtOnce(), image.width, true, progress,
                            [&](const Rgb* const* rows, int n, int, int, int y) {
                                diffusion.MapRows(rows, n, indexes + static_cast<std::size_t>(y) * width, rows[-1], rows[n]);
                            });
    }
    if (threads > 1) return RemapBands(image, entries, count, threads, progress, indexes);
    NearestMapper nearest(entries, count, image.PixelCount());
    return ForEachPiece(image, 1, std::min(image.width, kPiecePixels), false, progress,
                        [&](const Rgb* const* rows, int, int x, int n, int y) {
                            nearest.FindNearest(rows[0], n, indexes + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
                        });
}

}  // namespace tintsort
