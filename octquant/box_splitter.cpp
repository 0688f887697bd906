#include "box_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "huge_pages.h"

namespace {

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

// log2(maxColors): the halvings that take maxColors / 2 to zero.
int DepthFor(int maxColors) {
    int depth = 0;
    for (int c = maxColors / 2; c > 0; c /= 2) ++depth;
    return depth;
}

// The run is cut into kSortStreams parts, each with its own counters, and the
// parts are counted side by side: pixels with equal keys follow each other in
// photographs, and one set of counters would make each increment wait for
// the one before. A key's count is the sum over the parts.
struct StreamCounts {
    int part;                      // pixels per part; the last part also takes the tail
    int of[kSortStreams][kKeys];   // counts per part and key
};

// Channel sums per part and key of the two channels other than the key, in
// the order channel + 1, channel + 2 (mod 3); the key's own sum is key x count.
struct StreamSums {
    std::int64_t of[kSortStreams][kKeys][2];
};

// Counts the run's keys per part; with `sums`, also sums the other channels.
void CountKeys(const Rgb* run, int n, int channel, StreamCounts& counts, StreamSums* sums) {
    const int part = n / kSortStreams;
    counts.part = part;
    std::memset(counts.of, 0, sizeof counts.of);
    if (sums != nullptr) std::memset(sums->of, 0, sizeof sums->of);
    const int other0 = (channel + 1) % 3;
    const int other1 = (channel + 2) % 3;
    auto count = [&](int q, const Rgb& p) {
        const int v = Channel(p, channel);
        ++counts.of[q][v];
        if (sums != nullptr) {
            sums->of[q][v][0] += Channel(p, other0);
            sums->of[q][v][1] += Channel(p, other1);
        }
    };
    const Rgb* first[kSortStreams];
    for (int q = 0; q < kSortStreams; ++q) first[q] = run + q * part;
    for (int i = 0; i < part; ++i) {
        for (int q = 0; q < kSortStreams; ++q) count(q, first[q][i]);
    }
    for (int i = kSortStreams * part; i < n; ++i) count(kSortStreams - 1, run[i]);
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
// counts.
void Place(const Rgb* run, Rgb* out, int n, int channel, const StreamCounts& counts) {
    int offset[kKeys];
    for (int v = 0, sum = 0; v < kKeys; ++v) {
        offset[v] = sum;
        for (int q = 0; q < kSortStreams; ++q) sum += counts.of[q][v];
    }
    const auto* keys = reinterpret_cast<const unsigned char*>(run) + channel;
    int i = 0;
    for (; i + kPlaceStep <= n; i += kPlaceStep) {
        int destination[kPlaceStep];
        for (int k = 0; k < kPlaceStep; ++k) destination[k] = offset[keys[3 * (i + k)]]++;
        for (int k = 0; k < kPlaceStep; ++k) out[destination[k]] = run[i + k];
    }
    for (; i < n; ++i) out[offset[Channel(run[i], channel)]++] = run[i];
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

// Channel sums of a run, 64-bit: exact for a box of any size.
void SumRun(const Rgb* run, int n, std::int64_t sum[3]) {
    sum[0] = sum[1] = sum[2] = 0;
    for (int i = 0; i < n; ++i) sum[0] += run[i].red, sum[1] += run[i].green, sum[2] += run[i].blue;
}

}  // namespace

int CompareRed(const void* a, const void* b) { return CompareByte(a, b, 0); }
int CompareGreen(const void* a, const void* b) { return CompareByte(a, b, 1); }
int CompareBlue(const void* a, const void* b) { return CompareByte(a, b, 2); }

BoxSplitter::BoxSplitter(int colorTotal, int scratchCapacity)
    : maxDepth(DepthFor(colorTotal)),
      colors(nullptr),
      maxColors(colorTotal),
      scratch(new Rgb[static_cast<std::size_t>(std::max(scratchCapacity, 1))]) {
    AdviseHugePages(scratch.get(), static_cast<std::size_t>(std::max(scratchCapacity, 0)) * sizeof(Rgb));
    colors = new Rgb[static_cast<std::size_t>(colorTotal)]();
}

BoxSplitter::~BoxSplitter() { delete[] colors; }

void BoxSplitter::EmitMean(const std::int64_t sum[3], int n) {
    Rgb mean{0, 0, 0};
    if (n != 0) {
        mean.red = static_cast<unsigned char>(sum[0] / n);
        mean.green = static_cast<unsigned char>(sum[1] / n);
        mean.blue = static_cast<unsigned char>(sum[2] / n);
    }
    colors[colorCount++] = mean;  // the tree has exactly maxColors leaves
}

void BoxSplitter::Split(Rgb* run, int n) { SplitBetween(run, scratch.get(), n, kUnsorted); }

void BoxSplitter::SplitBetween(Rgb* run, Rgb* spare, int n, int sortedBy) {
    if (depth >= maxDepth) {
        std::int64_t sum[3];
        SumRun(run, n, sum);
        EmitMean(sum, n);
        return;
    }
    if (n == 0) {
        ++depth;
        SplitBetween(run, spare, 0, sortedBy);
        SplitBetween(run, spare, 0, sortedBy);
        --depth;
        return;
    }
    int lo[3];
    int hi[3];
    FindExtent(run, n, lo, hi);
    const int range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // Every tie for the widest range goes to blue.
    int channel = 2;
    if (range[0] > range[1] && range[0] > range[2]) {
        channel = 0;
    } else if (range[1] > range[0] && range[1] > range[2]) {
        channel = 1;
    }
    const int mid = (lo[channel] + hi[channel]) / 2;
    if (channel == sortedBy) {
        // A stable sort of a run already in order by this channel keeps
        // every pixel where it is: the run is its own sorted form.
        const int a = FirstAtLeast(run, n, channel, mid);
        const int s = (a + n / 2) / 2;
        ++depth;
        SplitBetween(run, spare, s, channel);
        SplitBetween(run + s, spare + s, n - s, channel);
        --depth;
        return;
    }
    // Both halves of the last split are leaves, which need only their sums:
    // they come from counts and sums per key instead of a sort.
    const bool lastSplit = depth + 1 == maxDepth;
    StreamCounts counts;
    StreamSums sums;
    CountKeys(run, n, channel, counts, lastSplit ? &sums : nullptr);
    // The first sorted position whose key is at least mid.
    const int a = CountBelow(counts, mid);
    // Halfway between the cut at the middle of the range and the median.
    const int s = (a + n / 2) / 2;
    if (lastSplit) {
        int key = 0;
        int equalBefore = 0;
        KeyAtPosition(counts, s, key, equalBefore);
        std::int64_t first[3];
        std::int64_t all[3];
        SumHalves(run, channel, counts, sums, key, equalBefore, first, all);
        const std::int64_t second[3] = {all[0] - first[0], all[1] - first[1], all[2] - first[2]};
        EmitMean(first, s);
        EmitMean(second, n - s);
        return;
    }
    Place(run, spare, n, channel, counts);
    // The sorted run now lives in `spare`; its halves sort back into `run`.
    ++depth;
    SplitBetween(spare, run, s, channel);
    SplitBetween(spare + s, run + s, n - s, channel);
    --depth;
}
