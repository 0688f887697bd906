// SPDX-License-Identifier: MIT
#include "candidate_lists.h"

#include <algorithm>
#include <limits>

namespace tintsort {

void PadChunks(EntryChunk* chunks, int count) {
    const BoundEntry far{{kFarChannel, kFarChannel, kFarChannel}, 0};
    for (int i = count; i < ChunksFor(count) * EntryChunk::kLanes; ++i) SetEntry(chunks, i, far);
}

int ChooseRivals(const ColourBox& box, const EntryChunk* near, int count, int* rivals) {
    if (count <= kRivals) {
        for (int i = 0; i < count; ++i) rivals[i] = i;
        return count;
    }
    int centre[kMaxPaletteEntries];
    for (int i = 0; i < count; ++i) centre[i] = CentreDistance(box, EntryAt(near, i));
    for (int r = 0; r < kRivals; ++r) {
        int best = 0;
        for (int i = 1; i < count; ++i) best = centre[i] < centre[best] ? i : best;
        rivals[r] = best;
        centre[best] = std::numeric_limits<int>::max();
    }
    return kRivals;
}

int KeepCandidatesPlain(const ColourBox& box, const EntryChunk* in, int count, EntryChunk* out) {
    // No entry farther at every colour than the least greatest distance can be
    // nearest anywhere: the entry with that distance is nearer everywhere.
    int least = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) least = std::min(least, MaxDistance(box, EntryAt(in, i)));
    EntryChunk near[kMaxChunks]{};  // cleared: GCC's -O1 cannot see that only filled lanes are read
    int nearCount = 0;
    for (int i = 0; i < count; ++i) {
        const BoundEntry e = EntryAt(in, i);
        if (MinDistance(box, e) <= least) SetEntry(near, nearCount++, e);
    }
    int rivals[kRivals];
    const int rivalCount = ChooseRivals(box, near, nearCount, rivals);
    int kept = 0;
    for (int i = 0; i < nearCount; ++i) {
        const BoundEntry e = EntryAt(near, i);
        bool beaten = false;
        for (int r = 0; r < rivalCount; ++r) beaten = beaten || BeatsEverywhere(box, EntryAt(near, rivals[r]), e);
        if (!beaten) SetEntry(out, kept++, e);
    }
    PadChunks(out, kept);
    return kept;
}

}  // namespace tintsort
