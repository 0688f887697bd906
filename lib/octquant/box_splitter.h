// SPDX-License-Identifier: MIT
// Median-cut style box split: the pixels are halved again and again along the
// channel with the widest range, maxDepth levels deep, and each final box
// contributes its mean colour. The tree always has 2^maxDepth leaves.
#pragma once

#include <cstdint>
#include <memory>

#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

// Three-way comparisons of two pixels on byte 0, 1 or 2 as unsigned bytes:
// 1 when the first is greater, -1 when smaller, 0 when equal. They define the
// order the split sorts runs into; equal keys keep their relative order.
int CompareRed(const void* a, const void* b);
int CompareGreen(const void* a, const void* b);
int CompareBlue(const void* a, const void* b);

class BoxSplitter {
public:
    // Reports each leaf to `progress` and stops splitting once it asks to.
    BoxSplitter(int maxColors, Progress& progress);
    ~BoxSplitter();
    BoxSplitter(const BoxSplitter&) = delete;
    BoxSplitter& operator=(const BoxSplitter&) = delete;

    // Splits n pixels and appends one colour per leaf. The pixels are left
    // as they are: the first sort reads them and writes the splitter's own
    // copy, in the order the split needs.
    void Split(const Rgb* pixels, int n);

    int depth = 0;
    int maxDepth;
    Rgb* colors;  // owned, maxColors entries
    int maxColors;
    int colorCount = 0;

private:
    // The `sortedBy` of a run in no known order.
    static constexpr int kUnsorted = -1;
    // Split of a run read from `pixels`, which is `run` itself or, at the
    // top, the caller's pixels with `run` null; `run` and `spare` are the
    // run's places in the two buffers. Each level sorts from one into the
    // other, so nothing is copied back. `sortedBy` is the channel the run is
    // already in stable order of.
    void SplitBetween(const Rgb* pixels, Rgb* run, Rgb* spare, int n, int sortedBy);
    // Appends the mean of a box of n pixels with these channel sums.
    void EmitMean(const std::int64_t sum[3], int n);

    // The buffers the levels sort between: the first sort's output, and the
    // larger half of it, made once that sort has cut it.
    std::unique_ptr<Rgb[]> sorted;
    std::unique_ptr<Rgb[]> halves;
    Progress& progress;
};

}  // namespace tintsort
