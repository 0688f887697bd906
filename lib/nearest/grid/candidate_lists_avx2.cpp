// SPDX-License-Identifier: MIT
// KeepCandidates over eight entries per vector: the bounds of cell_bounds.h
// in 32-bit lanes, the lanes kept found by a mask, then copied one by one.
#include "candidate_lists.h"

#if TINTSORT_HAVE_AVX2
#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace tintsort {

namespace {

// Narrows a list of palette entries to those that may be nearest to some colour of a box, eight at
// a time. One pass finds the least greatest distance, the next copies the entries that come at
// least that near into a local list, and the last drops those a rival beats at every colour.
// Comparisons become lane masks from which Append packs the kept lanes, so entries stay in order.
// Lists are padded to whole chunks, as the bounds read all eight lanes.
struct BoxLanes {
    __m256i lo[3];
    __m256i hi[3];
};

// An aligned load, which faults off a 32-byte boundary; EntryChunk's alignment and its 32-byte
// arrays keep each array on one.
TINTSORT_AVX2 inline __m256i Load(const std::int32_t* lanes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

TINTSORT_AVX2 inline __m256i MaxDistances(const BoxLanes& box, const EntryChunk& c) {
    __m256i sum = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
        const __m256i v = Load(c.channel[k]);
        // The farther side of the box counts: for lo 64, hi 127 and v 100 the distances are 36 and
        // 27, so d is 36.
        const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(v, box.lo[k]), _mm256_sub_epi32(box.hi[k], v));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(d, d));
    }
    return sum;
}

TINTSORT_AVX2 inline __m256i MinDistances(const BoxLanes& box, const EntryChunk& c) {
    __m256i sum = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
        const __m256i v = Load(c.channel[k]);
        // Negative for v strictly inside the box, which the maximum with zero turns into distance
        // 0.
        const __m256i outside = _mm256_max_epi32(_mm256_sub_epi32(box.lo[k], v), _mm256_sub_epi32(v, box.hi[k]));
        const __m256i d = _mm256_max_epi32(outside, _mm256_setzero_si256());
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(d, d));
    }
    return sum;
}

// All ones in the lanes whose entry f beats everywhere (BeatsEverywhere).
TINTSORT_AVX2 inline __m256i Beaten(const BoxLanes& box, const BoundEntry& f, const EntryChunk& c) {
    // For lo 0, hi 3, e 10 and f 4 a channel adds 6 x 14 - 36 = 48, the same as 49 - 1 at colour
    // 3.
    __m256i least = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
        const __m256i e = Load(c.channel[k]);
        const __m256i diff = _mm256_sub_epi32(e, _mm256_set1_epi32(f.channel[k]));
        const __m256i sum = _mm256_add_epi32(e, _mm256_sub_epi32(_mm256_set1_epi32(f.channel[k]), _mm256_add_epi32(box.lo[k], box.lo[k])));
        const __m256i width = _mm256_sub_epi32(box.hi[k], box.lo[k]);
        const __m256i corner = _mm256_mullo_epi32(_mm256_add_epi32(width, width), _mm256_max_epi32(diff, _mm256_setzero_si256()));
        least = _mm256_add_epi32(least, _mm256_sub_epi32(_mm256_mullo_epi32(diff, sum), corner));
    }
    const __m256i zero = _mm256_setzero_si256();
    // A rival also meets itself here: least is 0 and its index is not higher, so it stays.
    const __m256i higher = _mm256_cmpgt_epi32(_mm256_set1_epi32(f.index), Load(c.index));
    return _mm256_or_si256(_mm256_cmpgt_epi32(least, zero), _mm256_and_si256(_mm256_cmpeq_epi32(least, zero), higher));
}

TINTSORT_AVX2 inline unsigned LaneMask(__m256i lanes) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes)));
}

// Copies the entries of chunk `c` whose lanes are set in `mask` to `out`
// from place `count` on; returns the new count.
inline int Append(const EntryChunk& c, unsigned mask, EntryChunk* out, int count) {
    // Each turn clears the lowest set bit, so mask 22 copies lanes 1, 2 and 4 in that order.
    for (; mask != 0; mask &= mask - 1) {
        const int lane = __builtin_ctz(mask);
        SetEntry(out, count++, {{c.channel[0][lane], c.channel[1][lane], c.channel[2][lane]}, c.index[lane]});
    }
    return count;
}

}  // namespace

TINTSORT_AVX2 int KeepCandidatesAvx2(const ColourBox& box, const EntryChunk* in, int count, EntryChunk* out) {
    BoxLanes lanes{};
    for (int k = 0; k < 3; ++k) {
        lanes.lo[k] = _mm256_set1_epi32(box.lo[k]);
        lanes.hi[k] = _mm256_set1_epi32(box.hi[k]);
    }
    const int chunks = ChunksFor(count);
    // Padding lanes are far: they never hold the least greatest distance.
    __m256i least = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (int c = 0; c < chunks; ++c) least = _mm256_min_epi32(least, MaxDistances(lanes, in[c]));
    // Folds the eight minima into every lane: across the 128-bit halves, then pairs of lanes, then
    // neighbours.
    least = _mm256_min_epi32(least, _mm256_permute2x128_si256(least, least, 1));
    least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, 0x4E));
    least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, 0xB1));
    EntryChunk near[kMaxChunks];
    int nearCount = 0;
    for (int c = 0; c < chunks; ++c) {
        // Padding lanes of the input are always farther, so this mask needs no cut at count.
        const unsigned farther = LaneMask(_mm256_cmpgt_epi32(MinDistances(lanes, in[c]), least));
        nearCount = Append(in[c], ~farther & 0xFF, near, nearCount);
    }
    PadChunks(near, nearCount);
    int rivals[kRivals];
    const int rivalCount = ChooseRivals(box, near, nearCount, rivals);
    BoundEntry rival[kRivals];
    for (int r = 0; r < rivalCount; ++r) rival[r] = EntryAt(near, rivals[r]);
    int kept = 0;
    for (int c = 0; c < ChunksFor(nearCount); ++c) {
        __m256i beaten = _mm256_setzero_si256();
        for (int r = 0; r < rivalCount; ++r) beaten = _mm256_or_si256(beaten, Beaten(lanes, rival[r], near[c]));
        // With 19 entries the third chunk has 3 valid lanes and the mask 7.
        const int valid = std::min(nearCount - c * EntryChunk::kLanes, EntryChunk::kLanes);
        kept = Append(near[c], ~LaneMask(beaten) & ((1u << valid) - 1), out, kept);
    }
    PadChunks(out, kept);
    return kept;
}

}  // namespace tintsort
#endif
