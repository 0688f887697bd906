// SPDX-License-Identifier: MIT
#include "refine.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nearest/nearest_mapper.h"
#include "nearest/nearest_rule.h"

namespace tintsort {

namespace {

// Pixels looked up at a time: many per kernel call, indexes in the cache.
constexpr int kPiecePixels = 4096;

struct Served {
    int distance;
    int pixel;  // position in the sequence
};

// `a` is served worse than `b`: a greater distance, or equal and earlier.
bool Worse(const Served& a, const Served& b) {
    return a.distance > b.distance || (a.distance == b.distance && a.pixel < b.pixel);
}

std::uint32_t Key(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// The `capacity` worst-served pixels of distinct colours, offered in sequence
// order: a heap whose top is the best served of those kept, and a bit per
// colour of the cube for the colours kept.
class WorstServed {
public:
    WorstServed(const Rgb* pixels, int most)
        : colours(pixels), capacity(static_cast<std::size_t>(most)), kept(1 << 24) {}

    void Clear() {
        for (const Served& s : heap) kept[Key(colours[s.pixel])] = false;
        heap.clear();
    }

    // A later pixel enters only past the best served kept: equal distances
    // keep the earlier pixel. Pixels of one colour have one distance, so a
    // colour kept already keeps its first pixel.
    void Offer(int distance, int pixel) {
        if (distance == 0) return;
        if (heap.size() == capacity && distance <= heap.front().distance) return;
        const std::uint32_t key = Key(colours[pixel]);
        if (kept[key]) return;
        if (heap.size() == capacity) {
            std::pop_heap(heap.begin(), heap.end(), Worse);
            kept[Key(colours[heap.back().pixel])] = false;
            heap.pop_back();
        }
        kept[key] = true;
        heap.push_back({distance, pixel});
        std::push_heap(heap.begin(), heap.end(), Worse);
    }

    // The kept pixels, worst served first.
    std::vector<Served> Sorted() const {
        std::vector<Served> out = heap;
        std::sort(out.begin(), out.end(), Worse);
        return out;
    }

private:
    const Rgb* colours;
    std::size_t capacity;
    std::vector<bool> kept;
    std::vector<Served> heap;
};

struct Sums {
    std::int64_t red = 0, green = 0, blue = 0, count = 0;
};

unsigned char RoundedMean(std::int64_t sum, std::int64_t count) {
    return static_cast<unsigned char>((2 * sum + count) / (2 * count));
}

// One pass over the pixels; true when an entry changed.
bool Pass(const Rgb* pixels, int pixelCount, Rgb* entries, int count, WorstServed& worst) {
    std::vector<Sums> sums(static_cast<std::size_t>(count));
    NearestMapper nearest(entries, count, pixelCount);
    unsigned char indexes[kPiecePixels];
    worst.Clear();
    for (int at = 0; at < pixelCount; at += kPiecePixels) {
        const int n = std::min(kPiecePixels, pixelCount - at);
        nearest.FindNearest(pixels + at, n, indexes);
        for (int i = 0; i < n; ++i) {
            const Rgb& p = pixels[at + i];
            Sums& s = sums[indexes[i]];
            s.red += p.red;
            s.green += p.green;
            s.blue += p.blue;
            ++s.count;
            worst.Offer(SquaredDistance(p, entries[indexes[i]]), at + i);
        }
    }
    const std::vector<Served> seeds = worst.Sorted();
    std::size_t seed = 0;
    bool changed = false;
    for (int j = 0; j < count; ++j) {
        const Sums& s = sums[static_cast<std::size_t>(j)];
        Rgb moved = entries[j];
        if (s.count > 0) {
            moved = {RoundedMean(s.red, s.count), RoundedMean(s.green, s.count), RoundedMean(s.blue, s.count)};
        } else if (seed < seeds.size()) {
            moved = pixels[seeds[seed++].pixel];
        }
        changed |= !(moved == entries[j]);
        entries[j] = moved;
    }
    return changed;
}

}  // namespace

int RefinePalette(const Rgb* pixels, int pixelCount, Rgb* entries, int count, int passes, Progress& progress) {
    if (pixelCount == 0) return 0;
    WorstServed worst(pixels, count);
    for (int pass = 1; pass <= passes; ++pass) {
        const bool changed = Pass(pixels, pixelCount, entries, count, worst);
        if (progress.Report(static_cast<double>(pass) / passes)) return kRefineStopped;
        if (!changed) return pass;
    }
    return passes;
}

}  // namespace tintsort
