// Median-cut style box split: the pixels are halved again and again along the
// channel with the widest range, maxDepth levels deep, and each final box
// contributes its mean colour. The tree always has 2^maxDepth leaves.
#pragma once

#include <cstdint>
#include <memory>

#include "rgb.h"

// Three-way comparisons of two pixels on byte 0, 1 or 2 as unsigned bytes:
// 1 when the first is greater, -1 when smaller, 0 when equal. They define the
// order the split sorts runs into; equal keys keep their relative order.
int CompareRed(const void* a, const void* b);
int CompareGreen(const void* a, const void* b);
int CompareBlue(const void* a, const void* b);

class BoxSplitter {
public:
    // `scratchCapacity` is the largest run Split will be given.
    BoxSplitter(int maxColors, int scratchCapacity);
    ~BoxSplitter();
    BoxSplitter(const BoxSplitter&) = delete;
    BoxSplitter& operator=(const BoxSplitter&) = delete;

    // Splits `run` and appends one colour per leaf. `run` is working storage:
    // it ends holding its pixels in some other order.
    void Split(Rgb* run, int n);

    int depth = 0;
    int maxDepth;
    Rgb* colors;  // owned, maxColors entries
    int maxColors;
    int colorCount = 0;

private:
    // The `sortedBy` of a run in no known order.
    static constexpr int kUnsorted = -1;
    // Split of a run whose pixels are in `run`, with `spare` (as long) free:
    // each level sorts from one into the other, so nothing is copied back.
    // `sortedBy` is the channel the run is already in stable order of.
    void SplitBetween(Rgb* run, Rgb* spare, int n, int sortedBy);
    // Appends the mean of a box of n pixels with these channel sums.
    void EmitMean(const std::int64_t sum[3], int n);

    std::unique_ptr<Rgb[]> scratch;  // the counting sort's output buffer
};
