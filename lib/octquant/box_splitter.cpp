// SPDX-License-Identifier: MIT
#include "box_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pixels/huge_pages.h"

namespace tintsort {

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

// Counts the run's keys per part; with `sums`, also sums the other channels.
void CountKeys(const Rgb* run, int n, int channel, StreamCounts& counts, StreamSums* sums) {
    const int part = n / kSortStreams;
    std::memset(counts.of, 0, sizeof counts.of);
    if (sums != nullptr) std::memset(sums->of, 0, sizeof sums->of);
    const int other0 = (channel + 1) % 3;
    const int other1 = (channel + 2) % 3;
    auto count = [&](int q, const Rgb& p) {
        const int v = Channel(p, channel);
        if (counts.of[q][v]++ == 0) [[unlikely]] counts.firstByte[q][v] = p.red;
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
    : maxDepth(DepthFor(colorTotal)), colors(nullptr), maxColors(colorTotal), progress(reportTo) {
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
    progress.Report(static_cast<double>(colorCount) / maxColors);
}

void BoxSplitter::Split(const Rgb* pixels, int n) {
    // Made here, after the colour list: that small block then does not sit
    // between the large ones in the heap, which join up again once freed.
    sorted = NewRunBuffer(n);
    SplitBetween(pixels, nullptr, sorted.get(), n, kUnsorted);
}

void BoxSplitter::SplitBetween(const Rgb* pixels, Rgb* run, Rgb* spare, int n, int sortedBy) {
    if (progress.Stopped()) return;
    if (depth >= maxDepth) {
        std::int64_t sum[3];
        SumRun(pixels, n, sum);
        EmitMean(sum, n);
        return;
    }
    if (n == 0) {
        ++depth;
        SplitBetween(pixels, run, spare, 0, sortedBy);
        SplitBetween(pixels, run, spare, 0, sortedBy);
        --depth;
        return;
    }
    int lo[3];
    int hi[3];
    FindExtent(pixels, n, lo, hi);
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
        const int a = FirstAtLeast(pixels, n, channel, mid);
        const int s = (a + n / 2) / 2;
        ++depth;
        SplitBetween(run, run, spare, s, channel);
        SplitBetween(run + s, run + s, spare + s, n - s, channel);
        --depth;
        return;
    }
    // Both halves of the last split are leaves, which need only their sums:
    // they come from counts and sums per key instead of a sort.
    const bool lastSplit = depth + 1 == maxDepth;
    StreamCounts counts;
    StreamSums sums;
    CountKeys(pixels, n, channel, counts, lastSplit ? &sums : nullptr);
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
        SumHalves(pixels, channel, counts, sums, key, equalBefore, first, all);
        const std::int64_t second[3] = {all[0] - first[0], all[1] - first[1], all[2] - first[2]};
        EmitMean(first, s);
        EmitMean(second, n - s);
        return;
    }
    Place(pixels, spare, n, channel, counts);
    // The sorted run now lives in `spare`; its halves sort back into `run`.
    // The caller's pixels cannot take them: the halves take turns in one
    // buffer as large as the larger half instead.
    Rgb* firstSpare = run;
    Rgb* secondSpare = nullptr;
    if (run == nullptr) {
        halves = NewRunBuffer(std::max(s, n - s));
        firstSpare = secondSpare = halves.get();
    } else {
        secondSpare = run + s;
    }
    ++depth;
    SplitBetween(spare, spare, firstSpare, s, channel);
    SplitBetween(spare + s, spare + s, secondSpare, n - s, channel);
    --depth;
}

}  // namespace tintsort
