// SPDX-License-Identifier: MIT
// The kernels of the error diffusion (diffusion.h): a few rows at a time, each
// a few pixels behind the row above, carrying the error along a row in
// registers.
//
// A place of an error row holds the error sent to one pixel, in 16ths, as
// four 16-bit lanes: red, green, blue and a lane that stays 0. A channel's
// error at any pixel is the sum of at most 16 sixteenths of differences of
// -255 to 255, so it lies in -4080..4080 and never overflows 16 bits; the
// wanted value source + (error + 8) >> 4 lies in -255..510 before clamping.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cpu/kernel_table.h"
#include "nearest_mapper.h"
#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"
#include "tintsort.h"

namespace tintsort {

// Sixteenths of the error each neighbour takes.
constexpr int kDiffuseRight = 7;
constexpr int kDiffuseBelowLeft = 3;
constexpr int kDiffuseBelow = 5;
constexpr int kDiffuseBelowRight = 1;
constexpr int kDiffusionShift = 4;                          // the error is held in 16ths
constexpr int kDiffusionHalf = 1 << (kDiffusionShift - 1);  // rounds halves up
constexpr int kErrorLanes = 4;
// Damped diffusion takes its share of the error in 256ths of the 16ths.
constexpr int kDampedShift = 8;
constexpr int kDampedHalf = 1 << (kDampedShift - 1);
// The error (in 16ths) that reaches a smooth, busy and grainy pixel whole.
constexpr int kDampedKnee = 16 * TINTSORT_DAMPED_KNEE;
constexpr int kDampedBusyKnee = 16 * TINTSORT_DAMPED_BUSY_KNEE;
constexpr int kDampedGrainKnee = 16 * TINTSORT_DAMPED_GRAIN_KNEE;

// The classes of damped diffusion's pixels (tintsort.h).
enum DampedClass : int { kDampedBusy, kDampedSmooth, kDampedGrainy };

// Channel c of a pixel: red, green, blue, then alpha.
template <typename Pixel>
inline int ChannelOf(const Pixel& pixel, int c) {
    if constexpr (requires { pixel.alpha; }) {
        if (c == 3) return pixel.alpha;
    }
    return c == 0 ? pixel.red : c == 1 ? pixel.green : pixel.blue;
}

// The class of the pixel x of a row, from the source pixels left and right of
// it and above and below it (itself for one outside the picture), over red,
// green and blue, and alpha too with `withAlpha`.
template <typename Pixel>
inline DampedClass DampedClassOf(const Pixel* above, const Pixel* row, const Pixel* below, int width, int x,
                                 bool withAlpha = false) {
    const Pixel* around[5] = {&row[x > 0 ? x - 1 : x], &row[x + 1 < width ? x + 1 : x], &above[x], &below[x], &row[x]};
    const int channels = withAlpha ? 4 : 3;
    bool smooth = true;
    for (int c = 0; c < channels; ++c) {
        smooth = smooth && std::abs(ChannelOf(*around[0], c) - ChannelOf(*around[1], c)) <= TINTSORT_DAMPED_SMOOTH;
    }
    if (smooth) return kDampedSmooth;
    // Most pixels that are not smooth are busy: the spread ends the look.
    bool curved = false;
    for (int c = 0; c < channels; ++c) {
        int v[5];
        for (int i = 0; i < 5; ++i) v[i] = ChannelOf(*around[i], c);
        if (std::max({v[0], v[1], v[2], v[3], v[4]}) - std::min({v[0], v[1], v[2], v[3], v[4]}) > TINTSORT_DAMPED_GRAIN) return kDampedBusy;
        curved = curved || std::abs(4 * v[4] - v[0] - v[1] - v[2] - v[3]) > TINTSORT_DAMPED_CURVE;
    }
    return curved ? kDampedGrainy : kDampedBusy;
}

// The squared distance up to which a pixel is quiet, and its knee in 16ths.
inline int DampedQuiet(DampedClass of) {
    return of == kDampedSmooth ? 0 : of == kDampedGrainy ? TINTSORT_DAMPED_GRAIN_QUIET : TINTSORT_DAMPED_QUIET;
}
inline int DampedKneeOf(DampedClass of) {
    return of == kDampedSmooth ? kDampedKnee : of == kDampedGrainy ? kDampedGrainKnee : kDampedBusyKnee;
}

// The damped share of a channel's error in 16ths, in levels and limited, as
// the wanted value takes it: whole up to the knee, STRENGTH 16ths beyond.
inline int DampedShare(int error, int knee) {
    const int kept = std::clamp(error, -knee, knee);
    return std::clamp((16 * kept + TINTSORT_DAMPED_STRENGTH * (error - kept) + kDampedHalf) >> kDampedShift,
                      -TINTSORT_DAMPED_LIMIT, TINTSORT_DAMPED_LIMIT);
}

// The vector kernels clamp the error to +-kDampedErrorBound before the product,
// which keeps it in 16 bits: past the bound the share is beyond the limit
// either way, so the clamp changes nothing. The bound is the smallest knee's,
// since a larger knee only raises the product (16 > STRENGTH), and the sum
// below is checked at the largest.
static_assert(TINTSORT_DAMPED_BUSY_KNEE <= TINTSORT_DAMPED_GRAIN_KNEE && TINTSORT_DAMPED_GRAIN_KNEE <= TINTSORT_DAMPED_KNEE &&
              TINTSORT_DAMPED_STRENGTH < 16);
constexpr int kDampedErrorBound =
    kDampedBusyKnee + (TINTSORT_DAMPED_LIMIT * 256 - 16 * kDampedBusyKnee) / TINTSORT_DAMPED_STRENGTH + 1;
constexpr int kDampedBoundSum = 16 * kDampedKnee + TINTSORT_DAMPED_STRENGTH * (kDampedErrorBound - kDampedKnee);
constexpr int kDampedBusyBoundSum = 16 * kDampedBusyKnee + TINTSORT_DAMPED_STRENGTH * (kDampedErrorBound - kDampedBusyKnee);
static_assert(kDampedBoundSum + kDampedHalf <= 32767);
static_assert(((kDampedBusyBoundSum + kDampedHalf) >> kDampedShift) >= TINTSORT_DAMPED_LIMIT);
static_assert(((-kDampedBusyBoundSum + kDampedHalf) >> kDampedShift) <= -TINTSORT_DAMPED_LIMIT);
// Rows one kernel call may take, and how many pixels each runs behind the row
// above: its pixel x then comes after the pixels above it at x - 1, x and
// x + 1, which each sent theirs a step before.
constexpr int kMaxDiffusionRows = 4;
constexpr int kDiffusionLag = 2;

// The palette's entries as error lanes, for the difference of a chosen entry.
struct DiffusionColours {
    DiffusionColours(const Rgb* entries, int count);
    alignas(8) std::int16_t lanes[kMaxPaletteEntries][kErrorLanes];
};

// The tie of a call's rows to the rows above and below them when groups of
// rows run on several threads (a wavefront): a row's pixel x reads the place x
// of its error row, final once the row above has done x + 2 pixels (or all
// of them). `above` counts the pixels done of the last row of the group above,
// as aboveBase + pixels; `below` the same of this call's last row.
struct WavefrontLink {
    const std::atomic<std::int64_t>* above;
    std::int64_t aboveBase;
    std::atomic<std::int64_t>* below;
    std::int64_t belowBase;

    // Waits until the row above has done `pixels`.
    void Await(int pixels) const;
    // Tells the row below that this call's last row has done `pixels`.
    void Publish(int pixels) const;
};
// Steps of the wavefront between two looks at the rows above and below.
constexpr int kWavefrontSteps = 32;

// One call's rows: rows[r] for r below count, each `width` pixels, its
// indexes at indexes + r x width. errors[r] is the error row rows[r] reads,
// errors[r + 1] the one it writes, every place of it; a row of places -1 to
// width, the two outside the picture for the error that leaves it.
struct DiffusionRows {
    const Rgb* const* rows;
    int count;
    int width;
    std::int16_t* const* errors;
    const DiffusionColours* colours;
    unsigned char* indexes;
    // The source rows above rows[0] and below rows[count - 1], which the
    // damped rule reads: the row itself at the picture's top or bottom.
    const Rgb* above;
    const Rgb* below;
    const WavefrontLink* link = nullptr;  // none: the rows run alone
};

// The source rows above and below the call's row r.
inline const Rgb* RowAbove(const DiffusionRows& rows, int r) { return r > 0 ? rows.rows[r - 1] : rows.above; }
inline const Rgb* RowBelow(const DiffusionRows& rows, int r) { return r + 1 < rows.count ? rows.rows[r + 1] : rows.below; }

// Maps the rows through `search`, which the caller then tells of the lookups.
using DiffuseRowsKernel = void(const DiffusionRows& rows, NearestFinder& search);
void DiffuseRowsPlain(const DiffusionRows& rows, NearestFinder& search);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void DiffuseRowsAvx2(const DiffusionRows& rows, NearestFinder& search);
#endif
#if TINTSORT_HAVE_SIMD128
void DiffuseRowsSimd128(const DiffusionRows& rows, NearestFinder& search);
#endif

inline constexpr KernelVersion<DiffuseRowsKernel> kDiffuseRowsKernels[] = {
    TINTSORT_AVX2_VERSION(DiffuseRowsAvx2)
    TINTSORT_SIMD128_VERSION(DiffuseRowsSimd128)
    TINTSORT_PLAIN_VERSION(DiffuseRowsPlain)
};

// Damped diffusion (tintsort.h): the same rows, error rows and search; the
// indexes hold each source pixel's nearest entry when the kernel starts. The
// vector versions look up the wanted colour of every pixel and pick one of the
// two entries without a branch, which the quiet pixels would mispredict.
void DampedRowsPlain(const DiffusionRows& rows, NearestFinder& search);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 void DampedRowsAvx2(const DiffusionRows& rows, NearestFinder& search);
#endif
#if TINTSORT_HAVE_SIMD128
void DampedRowsSimd128(const DiffusionRows& rows, NearestFinder& search);
#endif

inline constexpr KernelVersion<DiffuseRowsKernel> kDampedRowsKernels[] = {
    TINTSORT_AVX2_VERSION(DampedRowsAvx2)
    TINTSORT_SIMD128_VERSION(DampedRowsSimd128)
    TINTSORT_PLAIN_VERSION(DampedRowsPlain)
};

// The order of the kernels' pixels: calls pixel(r, x, carry[r]) for every
// pixel x of every row r below Count, in steps of one pixel a row, row r
// kDiffusionLag pixels behind row r - 1. The pixels of one step do not wait
// on each other, so their searches overlap. `Carry` is what a row passes from
// pixel to pixel, starting value-initialised.
// With a `link`, the steps go kWavefrontSteps at a time, each run after the
// row above is far enough ahead, and tell the row below how far they got.
template <int Count, typename Carry, typename Pixel>
inline void ForEachWavefrontPixel(int width, const WavefrontLink* link, Pixel& pixel) {
    Carry carry[kMaxDiffusionRows] = {};
    const int steps = width + kDiffusionLag * (Count - 1);
    const int stride = link != nullptr ? kWavefrontSteps : steps;
    for (int start = 0; start < steps; start += stride) {
        const int end = std::min(steps, start + stride);
        if (link != nullptr) link->Await(std::min(end + 1, width));
        for (int step = start; step < end; ++step) {
            // Unrolled (Count is at most kMaxDiffusionRows, 4), so that the
            // carries stay in registers.
#pragma GCC unroll 4
            for (int r = 0; r < Count; ++r) {
                const int x = step - kDiffusionLag * r;
                if (x >= 0 && x < width) pixel(r, x, carry[r]);
            }
        }
        if (link != nullptr) link->Publish(std::clamp(end - kDiffusionLag * (Count - 1), 0, width));
    }
}

// ForEachWavefrontPixel for rows.count rows (1 to kMaxDiffusionRows).
template <typename Carry, typename Pixel>
inline void ForEachRowsPixel(const DiffusionRows& rows, Pixel& pixel) {
    static_assert(kMaxDiffusionRows == 4, "a case below for each number of rows");
    switch (rows.count) {
        case 1: ForEachWavefrontPixel<1, Carry>(rows.width, rows.link, pixel); break;
        case 2: ForEachWavefrontPixel<2, Carry>(rows.width, rows.link, pixel); break;
        case 3: ForEachWavefrontPixel<3, Carry>(rows.width, rows.link, pixel); break;
        default: ForEachWavefrontPixel<4, Carry>(rows.width, rows.link, pixel); break;
    }
}

// Where the place of pixel x starts in an error row.
inline std::int16_t* ErrorPlace(std::int16_t* row, int x) {
    return row + static_cast<std::ptrdiff_t>(kErrorLanes) * (x + 1);
}

}  // namespace tintsort
