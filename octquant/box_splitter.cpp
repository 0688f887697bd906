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

int BoxSplitter::SortByChannel(Rgb* run, int n, int channel, int cut) {
    int start[256] = {};
    for (int i = 0; i < n; ++i) ++start[Channel(run[i], channel)];
    int below = 0;
    for (int v = 0, sum = 0; v < 256; ++v) {
        if (v == cut) below = sum;
        const int c = start[v];
        start[v] = sum;
        sum += c;
    }
    for (int i = 0; i < n; ++i) scratch[static_cast<std::size_t>(start[Channel(run[i], channel)]++)] = run[i];
    std::memcpy(run, scratch.get(), static_cast<std::size_t>(n) * sizeof(Rgb));
    return below;
}

void BoxSplitter::Split(Rgb* run, int n) {
    if (depth >= maxDepth) {
        EmitMean(run, n);
        return;
    }
    int s = 0;
    if (n != 0) {
        int lo[3] = {255, 255, 255};
        int hi[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) {
                const int v = Channel(run[i], c);
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        }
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
        const int a = SortByChannel(run, n, channel, mid);
        // Halfway between the cut at the middle of the range and the median.
        s = (a + n / 2) / 2;
    }
    ++depth;
    Split(run, s);
    Split(run + s, n - s);
    --depth;
}
