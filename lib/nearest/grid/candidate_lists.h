// SPDX-License-Identifier: MIT
// Lists of palette entries for the cells of the grid (palette_grid.h), in
// chunks of eight with one array per channel, and the step that makes a
// cell's list from the list of a cell around it.
#pragma once

#include <cstdint>

#include "cell_bounds.h"
#include "cpu/kernel_table.h"
#include "nearest/nearest_rule.h"

namespace tintsort {

struct alignas(32) EntryChunk {
    static constexpr int kLanes = 8;
    std::int32_t channel[3][kLanes];  // red, green, blue
    std::int32_t index[kLanes];       // in the palette
};

// Chunks of a list of kMaxPaletteEntries entries.
constexpr int kMaxChunks = kMaxPaletteEntries / EntryChunk::kLanes;

// The lanes past a list's last entry hold this channel value: so far from
// every colour that no bound keeps such an entry, and small enough that its
// squared distances fit an int.
constexpr std::int32_t kFarChannel = 4096;

inline int ChunksFor(int count) { return (count + EntryChunk::kLanes - 1) / EntryChunk::kLanes; }

inline BoundEntry EntryAt(const EntryChunk* chunks, int i) {
    const EntryChunk& c = chunks[i / EntryChunk::kLanes];
    const int lane = i % EntryChunk::kLanes;
    return {{c.channel[0][lane], c.channel[1][lane], c.channel[2][lane]}, c.index[lane]};
}

inline void SetEntry(EntryChunk* chunks, int i, const BoundEntry& e) {
    EntryChunk& c = chunks[i / EntryChunk::kLanes];
    const int lane = i % EntryChunk::kLanes;
    for (int k = 0; k < 3; ++k) c.channel[k][lane] = e.channel[k];
    c.index[lane] = e.index;
}

// Fills the lanes after the first `count` to the end of their chunk.
void PadChunks(EntryChunk* chunks, int count);

// The entries of `in` (count of them, 1 or more) that may be nearest to some
// colour of `box`, in their order, into `out`, which has room for as many;
// returns their number, 1 or more. An entry is dropped when it is farther
// from every colour of the box than the entry with the least greatest
// distance, or when one of the rivals beats it everywhere (BeatsEverywhere):
// every kept entry when there are at most kRivals, else the kRivals with the
// least CentreDistance, the earlier of equals first. Both functions keep the
// same entries.
constexpr int kRivals = 4;
using KeepCandidatesKernel = int(const ColourBox& box, const EntryChunk* in, int count, EntryChunk* out);
int KeepCandidatesPlain(const ColourBox& box, const EntryChunk* in, int count, EntryChunk* out);
#if TINTSORT_HAVE_AVX2
TINTSORT_AVX2 int KeepCandidatesAvx2(const ColourBox& box, const EntryChunk* in, int count, EntryChunk* out);
#endif

inline constexpr KernelVersion<KeepCandidatesKernel> kKeepCandidatesKernels[] = {
    TINTSORT_AVX2_VERSION(KeepCandidatesAvx2)
    TINTSORT_PLAIN_VERSION(KeepCandidatesPlain)
};

// Places in `near` (count of them) of the rivals, by the rule above; returns
// their number.
int ChooseRivals(const ColourBox& box, const EntryChunk* near, int count, int* rivals);

}  // namespace tintsort
