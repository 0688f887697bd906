// SPDX-License-Identifier: MIT
#include "box_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nearest/nearest_rule.h"
#include "pixels/huge_pages.h"

namespace tintsort {

namespace {

// The rule of the split, apart from the mechanics that make it fast.

// log2(maxColors) rounded up: the halvings that take maxColors - 1 to zero.
int DepthFor(int maxColors) {
    int depth = 0;
    for (int c = maxColors - 1; c > 0; c /= 2) ++depth;
    return depth;
}

// The channel with the strictly widest range; every tie goes to blue.
int WidestChannel(const int lo[3], const int hi[3]) {
    const int range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    if (range[0] > range[1] && range[0] > range[2]) return 0;
    if (range[1] > range[0] && range[1] > range[2]) return 1;
    return 2;
}

// Where a run in ascending order of the cut's channel is cut, from the first
// position whose key is at least the middle of the channel's range: halfway
// between that position and the median.
int CutPosition(int firstAtLeastMiddle, int n) { return (firstAtLeastMiddle + n / 2) / 2; }

// The colour of a leaf: the mean of its n pixels from their channel sums,
// truncated; black for an empty leaf.
Rgb MeanOf(const std::int64_t sum[3], int n) {
    if (n == 0) return Rgb{0, 0, 0};
    return Rgb{static_cast<unsigned char>(sum[0] / n), static_cast<unsigned char>(sum[1] / n),
               static_cast<unsigned char>(sum[2] / n)};
}

// What splitting a box of the last split in two gains, the halves' pixel
// counts and truncated means given: floor(n1 x n2 / n) x (the squared
// distance between the means); 0 when a half is empty. 64-bit: exact for a
// box of any size.
std::int64_t GainOfSplit(const std::int64_t firstSum[3], int n1, const std::int64_t secondSum[3], int n2) {
    if (n1 == 0 || n2 == 0) return 0;
    const Rgb a = MeanOf(firstSum, n1);
    const Rgb b = MeanOf(secondSum, n2);
    return std::int64_t{n1} * n2 / (std::int64_t{n1} + n2) * SquaredDistance(a, b);
}

// Which boxes of the last split keep their two halves: the `kept` with the
// largest gain, ties to the earlier box.
std::vector<bool> ChooseSplitBoxes(const std::vector<std::int64_t>& gain, std::size_t kept) {
    std::vector<std::size_t> order(gain.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return gain[a] > gain[b]; });
    std::vector<bool> split(gain.size(), false);
    for (std::size_t k = 0; k < kept; ++k) split[order[k]] = true;
    return split;
}

// The mechanics: the extent scan, a stable counting sort tuned four ways, and
// the sums a last split takes instead of sorting.

int CompareByte(const void* a, const void* b, int byte) {
    const int x = static_cast<const unsigned char*>(a)[byte];
    const int y = static_cast<const unsigned char*>(b)[byte];
    return (x > y) - (x < y);
}

unsigned char Channel(const Rgb& p, int channel) {
    return reinterpret_cast<const unsigned char*>(&p)[channel];
}

// Pixels per chunk of the extent scan: 48 bytes, in which byte k always
// belongs to channel k % 3, so the scan is plain byte-wise minima and maxima
// that the compiler turns into vector instructions.
constexpr int kExtentChunkPixels = 16;
constexpr int kExtentChunkBytes = 3 * kExtentChunkPixels;

// Minimum and maximum of each channel over a run, from 255 and 0.
void FindExtent(const Rgb* run, int n, int lo[3], int hi[3]) {
    unsigned char chunkLo[kExtentChunkBytes];
    unsigned char chunkHi[kExtentChunkBytes];
    std::memset(chunkLo, 255, sizeof chunkLo);
    std::memset(chunkHi, 0, sizeof chunkHi);
    const auto* bytes = reinterpret_cast<const unsigned char*>(run);
    const int chunks = n / kExtentChunkPixels;
    for (int j = 0; j < chunks; ++j) {
        // A local copy: the compiler then knows it aliases neither minimum.
        unsigned char chunk[kExtentChunkBytes];
        std::memcpy(chunk, bytes + static_cast<std::size_t>(j) * kExtentChunkBytes, sizeof chunk);
        for (int k = 0; k < kExtentChunkBytes; ++k) {
            chunkLo[k] = chunk[k] < chunkLo[k] ? chunk[k] : chunkLo[k];
            chunkHi[k] = chunk[k] > chunkHi[k] ? chunk[k] : chunkHi[k];
        }
    }
    for (int c = 0; c < 3; ++c) lo[c] = 255, hi[c] = 0;
    for (int k = 0; k < kExtentChunkBytes; ++k) {
        lo[k % 3] = std::min<int>(lo[k % 3], chunkLo[k]);
        hi[k % 3] = std::max<int>(hi[k % 3], chunkHi[k]);
    }
    for (int i = chunks * kExtentChunkPixels; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], Channel(run[i], c));
            hi[c] = std::max<int>(hi[c], Channel(run[i], c));
        }
    }
}

// Byte values a sort key can take.
constexpr int kKeys = 256;
// Independent counter sets of the counting sort.
constexpr int kSortStreams = 4;

// The run is cut into kSortStreams parts, each with its own counters, and the
// parts are counted side by side: pixels with equal keys follow each other in
// photographs, and one set of counters would make each increment wait for
// the one before. The last part also takes the run's tail; a key's count is
// the sum over the parts.
struct StreamCounts {
    int of[kSortStreams][kKeys];   // counts per part and key
    // Byte 0 of the first pixel of each part and key, for Place's repairs;
    // only entries with a count are set.
    unsigned char firstByte[kSortStreams][kKeys];
};

// Channel sums per part and key of the two channels other than the key, in
// the order channel + 1, channel + 2 (mod 3); the key's own sum is key x count.
struct StreamSums {
    std::int64_t of[kSortStreams][kKeys][2];
};

// Counts the run's keys per part, handing each pixel to also(part, key,
// pixel) as it is counted.
template <typename Also>
void CountKeys(const Rgb* run, int n, int channel, StreamCounts& counts, Also also) {
    const int part = n / kSortStreams;
    std::memset(counts.of, 0, sizeof counts.of);
    auto count = [&](int q, const Rgb& p) {
        const int v = Channel(p, channel);
        if (counts.of[q][v]++ == 0) [[unlikely]] counts.firstByte[q][v] = p.red;
        also(q, v, p);
    };
    const Rgb* first[kSortStreams];
    for (int q = 0; q < kSortStreams; ++q) first[q] = run + q * part;
    for (int i = 0; i < part; ++i) {
        for (int q = 0; q < kSortStreams; ++q) count(q, first[q][i]);
    }
    for (int i = kSortStreams * part; i < n; ++i) count(kSortStreams - 1, run[i]);
}

// CountKeys, also summing the two other channels per part and key.
void CountKeysAndSums(const Rgb* run, int n, int channel, StreamCounts& counts, StreamSums& sums) {
    std::memset(sums.of, 0, sizeof sums.of);
    const int other0 = (channel + 1) % 3;
    const int other1 = (channel + 2) % 3;
    CountKeys(run, n, channel, counts, [&](int q, int v, const Rgb& p) {
        sums.of[q][v][0] += Channel(p, other0);
        sums.of[q][v][1] += Channel(p, other1);
    });
}

// Pixels whose key is below `cut`.
int CountBelow(const StreamCounts& counts, int cut) {
    int below = 0;
    for (int v = 0; v < cut; ++v) {
        for (int q = 0; q < kSortStreams; ++q) below += counts.of[q][v];
    }
    return below;
}

// The key of sorted position `s` (which must be inside the run), and how
// many pixels with that key come before it.
void KeyAtPosition(const StreamCounts& counts, int s, int& key, int& equalBefore) {
    int before = 0;
    for (int v = 0; v < kKeys; ++v) {
        int count = 0;
        for (int q = 0; q < kSortStreams; ++q) count += counts.of[q][v];
        if (before + count > s) {
            key = v;
            equalBefore = s - before;
            return;
        }
        before += count;
    }
}

// Pixels per step of Place: the destinations of a step are worked out before
// its copies, so the copies do not wait on the counter updates, and a step
// of 16 keeps the destinations in registers.
constexpr int kPlaceStep = 16;

// Stable counting sort of `run` into `out` by byte `channel`, from the run's
// counts. Pixels are copied as 4-byte words: the extra byte lands on the
// first byte of the next position, which the next pixel of the same key then
// writes. After a key's last pixel it is the first pixel of the next key, or
// the byte after the run; both are put back once the pass is done. `out` must
// have one byte after the run.
void Place(const Rgb* run, Rgb* out, int n, int channel, const StreamCounts& counts) {
    int start[kKeys];
    for (int v = 0, sum = 0; v < kKeys; ++v) {
        start[v] = sum;
        for (int q = 0; q < kSortStreams; ++q) sum += counts.of[q][v];
    }
    int offset[kKeys];
    std::memcpy(offset, start, sizeof offset);
    auto* to = reinterpret_cast<unsigned char*>(out);
    const auto* from = reinterpret_cast<const unsigned char*>(run);
    const unsigned char afterRun = to[3 * static_cast<std::size_t>(n)];
    int i = 0;
    // A word read stays inside the run while another pixel follows it.
    for (; i + kPlaceStep < n; i += kPlaceStep) {
        int destination[kPlaceStep];
        for (int k = 0; k < kPlaceStep; ++k) destination[k] = offset[from[3 * (i + k) + channel]]++;
        for (int k = 0; k < kPlaceStep; ++k) {
            std::memcpy(to + 3 * static_cast<std::size_t>(destination[k]), from + 3 * (i + k), 4);
        }
    }
    for (; i < n; ++i) out[offset[Channel(run[i], channel)]++] = run[i];
    to[3 * static_cast<std::size_t>(n)] = afterRun;
    // A key's first pixel comes from the first part that has the key.
    for (int v = 0; v < kKeys; ++v) {
        for (int q = 0; q < kSortStreams; ++q) {
            if (counts.of[q][v] == 0) continue;
            to[3 * static_cast<std::size_t>(start[v])] = counts.firstByte[q][v];
            break;
        }
    }
}

// Channel sums of the pixels a stable sort by `channel` would put first (all
// with a key below `key`, then the first `equalBefore` with that key), and of
// the whole run, from its counts and sums per key. 64-bit sums: exact for a
// box of any size.
void SumHalves(const Rgb* run, int channel, const StreamCounts& counts, const StreamSums& sums, int key,
               int equalBefore, std::int64_t first[3], std::int64_t all[3]) {
    const int other[2] = {(channel + 1) % 3, (channel + 2) % 3};
    for (int c = 0; c < 3; ++c) first[c] = 0, all[c] = 0;
    for (int v = 0; v < kKeys; ++v) {
        for (int q = 0; q < kSortStreams; ++q) {
            const std::int64_t keySum = std::int64_t{v} * counts.of[q][v];
            all[channel] += keySum;
            for (int o = 0; o < 2; ++o) all[other[o]] += sums.of[q][v][o];
            if (v < key) {
                first[channel] += keySum;
                for (int o = 0; o < 2; ++o) first[other[o]] += sums.of[q][v][o];
            }
        }
    }
    first[channel] += std::int64_t{key} * equalBefore;
    // Pixels with the cut's key keep their run order: take the first ones.
    for (const Rgb* p = run; equalBefore > 0; ++p) {
        if (Channel(*p, channel) != key) continue;
        for (int o = 0; o < 2; ++o) first[other[o]] += Channel(*p, other[o]);
        --equalBefore;
    }
}

// The first position of a run in ascending order of `channel` whose key is
// at least `key`, or n.
int FirstAtLeast(const Rgb* run, int n, int channel, int key) {
    return static_cast<int>(std::partition_point(run, run + n, [&](const Rgb& p) { return Channel(p, channel) < key; }) - run);
}

// A buffer for a run of up to `capacity` pixels and the byte Place may write
// after it, advised for huge pages.
std::unique_ptr<Rgb[]> NewRunBuffer(int capacity) {
    const auto pixels = static_cast<std::size_t>(std::max(capacity, 0));
    std::unique_ptr<Rgb[]> buffer(new Rgb[pixels + 1]);
    AdviseHugePages(buffer.get(), pixels * sizeof(Rgb));
    buffer[pixels] = Rgb{0, 0, 0};
    return buffer;
}

// Channel sums of a run, 64-bit: exact for a box of any size.
void SumRun(const Rgb* run, int n, std::int64_t sum[3]) {
    sum[0] = sum[1] = sum[2] = 0;
    for (int i = 0; i < n; ++i) sum[0] += run[i].red, sum[1] += run[i].green, sum[2] += run[i].blue;
}

}  // namespace

int CompareRed(const void* a, const void* b) { return CompareByte(a, b, 0); }
int CompareGreen(const void* a, const void* b) { return CompareByte(a, b, 1); }
int CompareBlue(const void* a, const void* b) { return CompareByte(a, b, 2); }

BoxSplitter::BoxSplitter(int colorTotal, Progress& reportTo)
    : maxDepth(DepthFor(colorTotal)),
      maxColors(colorTotal),
      leaves(new Leaf[std::size_t{1} << maxDepth]()),
      colors(new Rgb[static_cast<std::size_t>(colorTotal)]()),
      progress(reportTo) {}

void BoxSplitter::Split(const Rgb* pixels, int n) {
    // Made here, after the colour list: that small block then does not sit
    // between the large ones in the heap, which join up again once freed.
    sorted = NewRunBuffer(n);
    if (!Settled(pixels, n)) {
        // The caller's pixels are only read: the top box sorts into the
        // splitter's copy, and its halves, with no place of their own to sort
        // back into, take turns in one buffer as large as the larger half.
        CutUnsorted(pixels, n, CutOf(pixels, n), sorted.get(), [this, n](int position) {
            halves = NewRunBuffer(std::max(position, n - position));
            return HalfSpares{halves.get(), halves.get()};
        });
    }
    if (!progress.Stopped()) Merge();
}

void BoxSplitter::SplitRun(Rgb* run, Rgb* spare, int n, int sortedBy) {
    if (Settled(run, n)) return;
    const Cut cut = CutOf(run, n);
    if (cut.channel == sortedBy) {
        // A stable sort of a run already in order of this channel keeps
        // every pixel where it is: the run is its own sorted form.
        const int position = CutPosition(FirstAtLeast(run, n, cut.channel, cut.middle), n);
        SplitHalves(run, HalfSpares{spare, spare + position}, n, position, cut.channel);
        return;
    }
    // Each half sorts back into its stretch of this run.
    CutUnsorted(run, n, cut, spare, [run](int position) { return HalfSpares{run, run + position}; });
}

bool BoxSplitter::Settled(const Rgb* pixels, int n) {
    if (progress.Stopped()) return true;
    if (depth >= maxDepth) {
        std::int64_t sum[3];
        SumRun(pixels, n, sum);
        Emit(sum, n);
        return true;
    }
    if (n == 0) {
        SplitEmpty();
        return true;
    }
    return false;
}

void BoxSplitter::SplitEmpty() {
    ++depth;
    for (int half = 0; half < 2; ++half) {
        if (progress.Stopped()) break;
        if (depth >= maxDepth) {
            const std::int64_t none[3] = {0, 0, 0};
            Emit(none, 0);
        } else {
            SplitEmpty();
        }
    }
    --depth;
}

BoxSplitter::Cut BoxSplitter::CutOf(const Rgb* pixels, int n) {
    int lo[3];
    int hi[3];
    FindExtent(pixels, n, lo, hi);
    const int channel = WidestChannel(lo, hi);
    return Cut{channel, (lo[channel] + hi[channel]) / 2};
}

template <typename SparesOfHalves>
void BoxSplitter::CutUnsorted(const Rgb* pixels, int n, Cut cut, Rgb* sortedTo, SparesOfHalves sparesOfHalves) {
    if (depth + 1 == maxDepth) {
        EmitLastLeaves(pixels, n, cut);
        return;
    }
    StreamCounts counts;
    CountKeys(pixels, n, cut.channel, counts, [](int, int, const Rgb&) {});
    const int position = CutPosition(CountBelow(counts, cut.middle), n);
    Place(pixels, sortedTo, n, cut.channel, counts);
    SplitHalves(sortedTo, sparesOfHalves(position), n, position, cut.channel);
}

void BoxSplitter::EmitLastLeaves(const Rgb* pixels, int n, Cut cut) {
    // Both halves of the last split are leaves, which need only their sums:
    // they come from counts and sums per key instead of a sort.
    StreamCounts counts;
    StreamSums sums;
    CountKeysAndSums(pixels, n, cut.channel, counts, sums);
    const int position = CutPosition(CountBelow(counts, cut.middle), n);
    int key = 0;
    int equalBefore = 0;
    KeyAtPosition(counts, position, key, equalBefore);
    std::int64_t first[3];
    std::int64_t all[3];
    SumHalves(pixels, cut.channel, counts, sums, key, equalBefore, first, all);
    const std::int64_t second[3] = {all[0] - first[0], all[1] - first[1], all[2] - first[2]};
    Emit(first, position);
    Emit(second, n - position);
}

void BoxSplitter::SplitHalves(Rgb* sortedRun, HalfSpares spares, int n, int position, int channel) {
    ++depth;
    SplitRun(sortedRun, spares.first, position, channel);
    SplitRun(sortedRun + position, spares.second, n - position, channel);
    --depth;
}

void BoxSplitter::Emit(const std::int64_t sum[3], int n) {
    Leaf& leaf = leaves[static_cast<std::size_t>(leafCount++)];  // the tree has exactly 2^maxDepth leaves
    for (int c = 0; c < 3; ++c) leaf.sum[c] = sum[c];
    leaf.n = n;
    progress.Report(static_cast<double>(leafCount) / (1 << maxDepth));
}

void BoxSplitter::Merge() {
    auto add = [this](const std::int64_t sum[3], int n) { colors[static_cast<std::size_t>(colorCount++)] = MeanOf(sum, n); };
    if (maxDepth == 0) {
        add(leaves[0].sum, leaves[0].n);
        return;
    }
    const std::size_t boxes = std::size_t{1} << (maxDepth - 1);
    std::vector<std::int64_t> gain(boxes);
    for (std::size_t j = 0; j < boxes; ++j) {
        gain[j] = GainOfSplit(leaves[2 * j].sum, leaves[2 * j].n, leaves[2 * j + 1].sum, leaves[2 * j + 1].n);
    }
    const std::vector<bool> split = ChooseSplitBoxes(gain, static_cast<std::size_t>(maxColors) - boxes);
    for (std::size_t j = 0; j < boxes; ++j) {
        const Leaf& first = leaves[2 * j];
        const Leaf& second = leaves[2 * j + 1];
        if (split[j]) {
            add(first.sum, first.n);
            add(second.sum, second.n);
            continue;
        }
        const std::int64_t whole[3] = {first.sum[0] + second.sum[0], first.sum[1] + second.sum[1],
                                       first.sum[2] + second.sum[2]};
        add(whole, first.n + second.n);
    }
}

}  // namespace tintsort
