// SPDX-License-Identifier: MIT
#include "alpha_refine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "refine/colour_tally.h"
#include "refine/entry_steps.h"

namespace tintsort {

namespace {

// Translucent edges repeat their colours less than photographs do (one
// distinct colour in 1.4 to 30 pixels on the Oxygen icons): the passes take
// the distinct colours while they are at most one in 4 translucent pixels,
// else the pixels themselves, so that the tally costs at most about 12 bytes
// a translucent pixel.
constexpr int kTallyShare = 4;

// What a pass reads: the distinct colours with their counts, or the pixels
// themselves (counts null: 1 each), in order of first appearance either way.
struct Samples {
    const Rgb* colours;
    const unsigned char* alphas;
    const int* counts;
    int n;

    Rgba At(int i) const {
        const Rgb& c = colours[i];
        return Rgba{c.red, c.green, c.blue, alphas[i]};
    }
};

struct Sums {
    std::int64_t colour[3] = {};  // of c x a
    std::int64_t alpha = 0;
    std::int64_t count = 0;
};

struct Served {
    std::int64_t distance;
    int position;  // in the samples
    Rgba colour;
};

// `a` is served worse than `b`: a greater D, or equal and earlier.
bool Worse(const Served& a, const Served& b) {
    return a.distance > b.distance || (a.distance == b.distance && a.position < b.position);
}

// The `most` worst-served samples of distinct colours, never one of D = 0:
// a heap whose top is the best served of those kept. Pixels of one colour
// have one D, so a colour kept already keeps its first pixel.
class WorstServed {
public:
    explicit WorstServed(std::size_t most) : capacity(most) {}

    void Offer(const Served& s) {
        if (s.distance == 0 || capacity == 0) return;
        if (heap.size() == capacity && !Worse(s, heap.front())) return;
        for (const Served& kept : heap) {
            if (kept.colour == s.colour) return;
        }
        if (heap.size() == capacity) {
            std::pop_heap(heap.begin(), heap.end(), Worse);
            heap.pop_back();
        }
        heap.push_back(s);
        std::push_heap(heap.begin(), heap.end(), Worse);
    }

    // The kept samples, worst served first.
    std::vector<Served> Sorted() {
        std::sort(heap.begin(), heap.end(), Worse);
        return heap;
    }

private:
    std::size_t capacity;
    std::vector<Served> heap;
};

// One pass; true when an entry changed. `nearest` holds each sample's entry
// of the pass before (entry 0 at first): a near one to start its search from.
bool Pass(const Samples& samples, Rgba* entries, int count, std::vector<unsigned char>& nearest) {
    const ClassedPalette palette(entries, count);
    std::vector<Sums> sums(static_cast<std::size_t>(count));
    // The entries no sample chose are known only at the end: keep as many
    // worst-served samples as there are entries.
    WorstServed worst(static_cast<std::size_t>(count));
    for (int i = 0; i < samples.n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const Rgba colour = samples.At(i);
        const int chosen = palette.NearestTranslucent(colour, nearest[at]);
        nearest[at] = static_cast<unsigned char>(chosen);
        const std::int64_t weight = samples.counts ? samples.counts[i] : 1;
        Sums& s = sums[static_cast<std::size_t>(chosen)];
        const int values[3] = {colour.red, colour.green, colour.blue};
        for (int k = 0; k < 3; ++k) s.colour[k] += weight * values[k] * colour.alpha;
        s.alpha += weight * colour.alpha;
        s.count += weight;
        worst.Offer({AlphaDistance(colour, entries[chosen]), i, colour});
    }
    const std::vector<Served> seeds = worst.Sorted();
    const auto sum = [&](int j) -> const Sums& { return sums[static_cast<std::size_t>(j)]; };
    return ToMeansOrSeeds(
        entries, count, [&](int j) { return sum(j).count > 0; },
        [&](int j) {
            // The premultiplied means, rounded: the alpha first, then each channel.
            const Sums& s = sum(j);
            const std::int64_t a = (2 * s.alpha + s.count) / (2 * s.count);
            unsigned char channel[3];
            for (int k = 0; k < 3; ++k) {
                channel[k] = static_cast<unsigned char>(
                    std::min<std::int64_t>(255, (2 * s.colour[k] + s.count * a) / (2 * s.count * a)));
            }
            return Rgba{channel[0], channel[1], channel[2], static_cast<unsigned char>(a)};
        },
        seeds);
}

}  // namespace

int AlphaExactColours(const Rgb* colours, const unsigned char* alphas, int count, int most, Rgba* entries) {
    const std::optional<AlphaColourTally> tally = TallyAlphaColours(colours, alphas, count, most);
    if (!tally) return -1;
    const int n = static_cast<int>(tally->counts.size());
    const bool transparent = std::find(tally->alphas.begin(), tally->alphas.end(), 0) != tally->alphas.end();
    int at = 0;
    if (transparent) entries[at++] = Rgba{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (tally->alphas[k] == 0) continue;
        const Rgb& c = tally->colours[k];
        entries[at++] = Rgba{c.red, c.green, c.blue, tally->alphas[k]};
    }
    return n;
}

int RefineTranslucent(const Rgb* colours, const unsigned char* alphas, int pixelCount, Rgba* entries, int count,
                      int passes, Progress& progress) {
    if (pixelCount == 0) return 0;
    const std::optional<AlphaColourTally> tally = TallyAlphaColours(colours, alphas, pixelCount, pixelCount / kTallyShare);
    const Samples samples = tally ? Samples{tally->colours.data(), tally->alphas.data(), tally->counts.data(),
                                            static_cast<int>(tally->counts.size())}
                                  : Samples{colours, alphas, nullptr, pixelCount};
    std::vector<unsigned char> nearest(static_cast<std::size_t>(samples.n), 0);
    for (int pass = 1; pass <= passes; ++pass) {
        const bool changed = Pass(samples, entries, count, nearest);
        if (progress.Report(static_cast<double>(pass) / passes)) return kRefineStopped;
        if (!changed) return pass;
    }
    return passes;
}

}  // namespace tintsort
