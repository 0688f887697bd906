#include "box_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

}  // namespace

int CompareRed(const void* a, const void* b) { return CompareByte(a, b, 0); }
int CompareGreen(const void* a, const void* b) { return CompareByte(a, b, 1); }
int CompareBlue(const void* a, const void* b) { return CompareByte(a, b, 2); }

BoxSplitter::BoxSplitter(int colorTotal, int scratchCapacity)
    : maxDepth(DepthFor(colorTotal)),
      colors(nullptr),
      maxColors(colorTotal),
      scratch(new Rgb[static_cast<std::size_t>(std::max(scratchCapacity, 1))]) {
    colors = new Rgb[static_cast<std::size_t>(colorTotal)]();
}

BoxSplitter::~BoxSplitter() { delete[] colors; }

void BoxSplitter::EmitMean(const Rgb* run, int n) {
    // 64-bit sums: exact for a box of any size.
    std::int64_t sum[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        sum[0] += run[i].red;
        sum[1] += run[i].green;
        sum[2] += run[i].blue;
    }
    Rgb mean{0, 0, 0};
    if (n != 0) {
        mean.red = static_cast<unsigned char>(sum[0] / n);
        mean.green = static_cast<unsigned char>(sum[1] / n);
        mean.blue = static_cast<unsigned char>(sum[2] / n);
    }
    colors[colorCount++] = mean;  // the tree has exactly maxColors leaves
}

int BoxSplitter::SortByChannel(const Rgb* run, Rgb* out, int n, int channel, int cut) {
    // The run is cut into kSortStreams parts, each with its own counters, and
    // the parts are counted and placed side by side: pixels with equal keys
    // follow each other in photographs, and one set of counters would make
    // each increment wait for the one before. Part q of every key goes after
    // parts 0 to q - 1 of that key, so equal keys keep their order.
    const int part = n / kSortStreams;
    const Rgb* first[kSortStreams];
    for (int q = 0; q < kSortStreams; ++q) first[q] = run + q * part;
    const int tail = n - kSortStreams * part;  // the last part's extra pixels
    int next[kSortStreams][kKeys] = {};
    for (int i = 0; i < part; ++i) {
        for (int q = 0; q < kSortStreams; ++q) ++next[q][Channel(first[q][i], channel)];
    }
    for (int i = 0; i < tail; ++i) ++next[kSortStreams - 1][Channel(first[kSortStreams - 1][part + i], channel)];
    int below = 0;
    for (int v = 0, sum = 0; v < kKeys; ++v) {
        if (v == cut) below = sum;
        for (int q = 0; q < kSortStreams; ++q) {
            const int c = next[q][v];
            next[q][v] = sum;
            sum += c;
        }
    }
    for (int i = 0; i < part; ++i) {
        for (int q = 0; q < kSortStreams; ++q) {
            const Rgb p = first[q][i];
            out[next[q][Channel(p, channel)]++] = p;
        }
    }
    for (int i = 0; i < tail; ++i) {
        const Rgb p = first[kSortStreams - 1][part + i];
        out[next[kSortStreams - 1][Channel(p, channel)]++] = p;
    }
    return below;
}

void BoxSplitter::Split(Rgb* run, int n) { SplitBetween(run, scratch.get(), n); }

void BoxSplitter::SplitBetween(Rgb* run, Rgb* spare, int n) {
    if (depth >= maxDepth) {
        EmitMean(run, n);
        return;
    }
    int s = 0;
    if (n != 0) {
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
        // First position whose key is at least mid, after sorting.
        const int a = SortByChannel(run, spare, n, channel, mid);
        // Halfway between the cut at the middle of the range and the median.
        s = (a + n / 2) / 2;
    }
    // The sorted run now lives in `spare`; its halves sort back into `run`.
    ++depth;
    SplitBetween(spare, run, s);
    SplitBetween(spare + s, run + s, n - s);
    --depth;
}
