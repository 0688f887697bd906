// SPDX-License-Identifier: MIT
// Median-cut style box split: the pixels are halved again and again along the
// channel with the widest range, maxDepth levels deep, and each final box
// contributes its mean colour. The tree always has 2^maxDepth leaves; when
// maxColors is smaller, the boxes of the last split that gain least from it
// give their whole mean instead of their two halves (the rule is in
// tintsort.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/rgb.h"
#include "progress.h"

namespace tintsort {

class ThreadTeam;

// Three-way comparisons of two pixels on byte 0, 1 or 2 as unsigned bytes:
// 1 when the first is greater, -1 when smaller, 0 when equal. They define the
// order the split sorts runs into; equal keys keep their relative order.
int CompareRed(const void* a, const void* b);
int CompareGreen(const void* a, const void* b);
int CompareBlue(const void* a, const void* b);

class BoxSplitter {
public:
    // Reports each leaf to `progress` and stops splitting once it asks to.
    // With `threads` above 1, on a large enough picture, the passes over the
    // top levels' boxes run in chunks on that many threads and the boxes
    // below each on a thread of its own; progress then counts those boxes,
    // still on the calling thread. The same colours for every count.
    BoxSplitter(int maxColors, Progress& progress, int threads = 1);
    ~BoxSplitter();
    BoxSplitter(const BoxSplitter&) = delete;
    BoxSplitter& operator=(const BoxSplitter&) = delete;

    // Splits n pixels into maxColors colours. The pixels are left
    // as they are: the first sort reads them and writes the splitter's own
    // copy, in the order the split needs.
    void Split(const Rgb* pixels, int n);

    int MaxDepth() const { return maxDepth; }
    // The colours, in the depth-first order of their leaves; maxColors of
    // them once Split has run to its end.
    const Rgb* Colors() const { return colors.get(); }
    int ColorCount() const { return colorCount; }

private:
    // The `sortedBy` of a run in no known order.
    static constexpr int kUnsorted = -1;

    // A leaf's channel sums and pixel count, kept until the last split's
    // boxes are chosen.
    struct Leaf {
        std::int64_t sum[3];
        int n;
    };
    // A box's channel and the middle of its range there.
    struct Cut {
        int channel;
        int middle;
    };
    // Where the two halves of a sorted run sort to in turn.
    struct HalfSpares {
        Rgb* first;
        Rgb* second;
    };

    // One thread's way down the tree: the depth it is at and the index of
    // the next leaf it fills. The calling thread's walk `reports` (and hears
    // a stop) when it runs alone; when it has a `team`, its passes over large
    // boxes run in chunks on it and it hands the boxes at handOffDepth on
    // (those larger than a thread's share a level below).
    struct Walk {
        int depth;
        int leaf;
        bool reports;
        ThreadTeam* team;
    };
    // A box left for a thread of its own, with where its walk starts.
    struct HandedOff {
        Rgb* run;
        Rgb* spare;
        int n;
        int sortedBy;
        int depth;
        int leaf;
    };

    // A run below the top: its pixels at `run` in one buffer, `spare` the
    // same stretch of the other. Each level sorts from one into the other, so
    // nothing is copied back. `sortedBy` is the channel the run is already in
    // stable order of.
    void SplitRun(Walk& walk, Rgb* run, Rgb* spare, int n, int sortedBy);
    // The boxes handed off, on the threads.
    void SplitHandedOff();
    // True when a box needs no cut: the work was stopped, or the box is a
    // leaf, whose mean this appends, or it is empty, and its empty halves are
    // split to their black leaves.
    bool Settled(Walk& walk, const Rgb* pixels, int n);
    void SplitEmpty(Walk& walk);
    static Cut CutOf(const Walk& walk, const Rgb* pixels, int n);
    // Cuts a box not in order of its channel: sorts it into `sortedTo` and
    // splits the halves there, each sorting into sparesOfHalves(position).
    template <typename SparesOfHalves>
    void CutUnsorted(Walk& walk, const Rgb* pixels, int n, Cut cut, Rgb* sortedTo, SparesOfHalves sparesOfHalves);
    // The two leaves of a box one level above them, without sorting it.
    void EmitLastLeaves(Walk& walk, const Rgb* pixels, int n, Cut cut);
    void SplitHalves(Walk& walk, Rgb* sortedRun, HalfSpares spares, int n, int position, int channel);
    void Emit(Walk& walk, const std::int64_t sum[3], int n);
    // The maxColors colours from the 2^maxDepth leaves.
    void Merge();

    int threads;
    // The threads of one Split's top levels, joined before it returns.
    std::unique_ptr<ThreadTeam> team;
    // The depth whose boxes go to threads of their own, those of more than
    // largestHandedOff pixels a level below; -1: none.
    int handOffDepth = -1;
    int largestHandedOff = 0;
    std::vector<HandedOff> handedOff;
    int maxDepth;
    int maxColors;
    std::unique_ptr<Leaf[]> leaves;  // 2^maxDepth
    std::unique_ptr<Rgb[]> colors;  // maxColors
    int colorCount = 0;
    // The buffers the levels sort between: the first sort's output, and the
    // larger half of it, made once that sort has cut it.
    std::unique_ptr<Rgb[]> sorted;
    std::unique_ptr<Rgb[]> halves;
    Progress& progress;
};

}  // namespace tintsort
