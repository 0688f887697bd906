// SPDX-License-Identifier: MIT
#include "refine.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "colour_tally.h"
#include "nearest/remap/nearest_mapper.h"
#include "nearest/nearest_rule.h"

namespace tintsort {

namespace {

// Colours looked up at a time: many per kernel call, indexes in the cache.
constexpr int kPieceColours = 4096;
// Photographs hold one distinct colour in 40 to 130 pixels: passes over the
// distinct colours, weighted by their counts, cost a fraction of passes over
// the pixels. A picture with more than one in 16 is refined pixel by pixel:
// its tally would cost up to 2.5 bytes a pixel and save less.
constexpr int kTallyShare = 16;

// What a pass reads: the distinct colours with their counts, or the pixels
// themselves (counts null: 1 each). Either way in order of first appearance,
// so that a sample's place orders equal distances as the pixels' would.
struct Samples {
    const Rgb* colours;
    const int* counts;
    int n;
};

struct Served {
    int distance;
    int position;  // in the samples
    Rgb colour;
};

// `a` is served worse than `b`: a greater distance, or equal and earlier.
bool Worse(const Served& a, const Served& b) {
    return a.distance > b.distance || (a.distance == b.distance && a.position < b.position);
}

std::uint32_t Key(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// The `most` worst-served samples of distinct colours, offered in sequence
// order: a heap whose top is the best served of those kept, and a bit per
// colour of the cube for the colours kept.
class WorstServed {
public:
    explicit WorstServed(int most) : capacity(static_cast<std::size_t>(most)), kept(1 << 24) {}

    void Clear() {
        for (const Served& s : heap) kept[Key(s.colour)] = false;
        heap.clear();
    }

    // A later sample enters only past the best served kept: equal distances
    // keep the earlier one. Pixels of one colour have one distance, so a
    // colour kept already keeps its first pixel.
    void Offer(const Served& s) {
        if (s.distance == 0) return;
        if (heap.size() == capacity && s.distance <= heap.front().distance) return;
        const std::uint32_t key = Key(s.colour);
        if (kept[key]) return;
        if (heap.size() == capacity) {
            std::pop_heap(heap.begin(), heap.end(), Worse);
            kept[Key(heap.back().colour)] = false;
            heap.pop_back();
        }
        kept[key] = true;
        heap.push_back(s);
        std::push_heap(heap.begin(), heap.end(), Worse);
    }

    // The kept samples, worst served first.
    std::vector<Served> Sorted() const {
        std::vector<Served> out = heap;
        std::sort(out.begin(), out.end(), Worse);
        return out;
    }

private:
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

// One pass; true when an entry changed.
bool Pass(const Samples& samples, Rgb* entries, int count, WorstServed& worst) {
    std::vector<Sums> sums(static_cast<std::size_t>(count));
    NearestMapper nearest(entries, count, samples.n);
    unsigned char indexes[kPieceColours];
    worst.Clear();
    for (int at = 0; at < samples.n; at += kPieceColours) {
        const int n = std::min(kPieceColours, samples.n - at);
        nearest.FindNearest(samples.colours + at, n, indexes);
        for (int i = 0; i < n; ++i) {
            const Rgb& c = samples.colours[at + i];
            const std::int64_t weight = samples.counts ? samples.counts[at + i] : 1;
            Sums& s = sums[indexes[i]];
            s.red += weight * c.red;
            s.green += weight * c.green;
            s.blue += weight * c.blue;
            s.count += weight;
            worst.Offer({SquaredDistance(c, entries[indexes[i]]), at + i, c});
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
            moved = seeds[seed++].colour;
        }
        changed |= !(moved == entries[j]);
        entries[j] = moved;
    }
    return changed;
}

}  // namespace

int RefinePalette(const Rgb* pixels, int pixelCount, Rgb* entries, int count, int passes, Progress& progress) {
    if (pixelCount == 0) return 0;
    const std::optional<ColourTally> tally = TallyColours(pixels, pixelCount, pixelCount / kTallyShare);
    const Samples samples = tally ? Samples{tally->colours.data(), tally->counts.data(), static_cast<int>(tally->colours.size())}
                                  : Samples{pixels, nullptr, pixelCount};
    WorstServed worst(count);
    for (int pass = 1; pass <= passes; ++pass) {
        const bool changed = Pass(samples, entries, count, worst);
        if (progress.Report(static_cast<double>(pass) / passes)) return kRefineStopped;
        if (!changed) return pass;
    }
    return passes;
}

}  // namespace tintsort
