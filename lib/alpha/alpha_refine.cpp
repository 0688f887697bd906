// SPDX-License-Identifier: MIT
#include "alpha_refine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "refine/colour_tally.h"

namespace tintsort {

namespace {

struct Sums {
    std::int64_t colour[3] = {};  // of c x a
    std::int64_t alpha = 0;
    std::int64_t count = 0;
};

struct Served {
    std::int64_t distance;
    int position;  // in the tally, so in order of first appearance
};

// One pass over the distinct colours; true when an entry changed.
// `nearest`
// holds each colour's entry of the pass before (entry 0 at first): a near
// one to start each search from.
bool Pass(const AlphaColourTally& tally, Rgba* entries, int count, std::vector<int>& nearest) {
    const ClassedPalette palette(entries, count);
    std::vector<Sums> sums(static_cast<std::size_t>(count));
    std::vector<Served> served;
    const int n = static_cast<int>(tally.counts.size());
    served.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const Rgb& c = tally.colours[at];
        const Rgba colour{c.red, c.green, c.blue, tally.alphas[at]};
        const int chosen = palette.NearestTranslucent(colour, nearest[at]);
        nearest[at] = chosen;
        const std::int64_t weight = tally.counts[at];
        Sums& s = sums[static_cast<std::size_t>(chosen)];
        const int values[3] = {c.red, c.green, c.blue};
        for (int k = 0; k < 3; ++k) s.colour[k] += weight * values[k] * colour.alpha;
        s.alpha += weight * colour.alpha;
        s.count += weight;
        served.push_back({AlphaDistance(colour, entries[chosen]), i});
    }
    // The worst served first: greater D, equal D in order; never D = 0.
    const auto unchosen = static_cast<std::size_t>(
        std::count_if(sums.begin(), sums.end(), [](const Sums& s) { return s.count == 0; }));
    served.erase(std::remove_if(served.begin(), served.end(), [](const Served& s) { return s.distance == 0; }),
                 served.end());
    const std::size_t seeds = std::min(unchosen, served.size());
    std::partial_sort(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(seeds), served.end(),
                      [](const Served& a, const Served& b) {
                          return a.distance > b.distance || (a.distance == b.distance && a.position < b.position);
                      });
    std::size_t seed = 0;
    bool changed = false;
    for (int j = 0; j < count; ++j) {
        const Sums& s = sums[static_cast<std::size_t>(j)];
        Rgba moved = entries[j];
        if (s.count > 0) {
            const std::int64_t a = (2 * s.alpha + s.count) / (2 * s.count);
            unsigned char channel[3];
            for (int k = 0; k < 3; ++k) {
                channel[k] = static_cast<unsigned char>(
                    std::min<std::int64_t>(255, (2 * s.colour[k] + s.count * a) / (2 * s.count * a)));
            }
            moved = Rgba{channel[0], channel[1], channel[2], static_cast<unsigned char>(a)};
        } else if (seed < seeds) {
            const auto at = static_cast<std::size_t>(served[seed++].position);
            const Rgb& c = tally.colours[at];
            moved = Rgba{c.red, c.green, c.blue, tally.alphas[at]};
        }
        changed |= !(moved == entries[j]);
        entries[j] = moved;
    }
    return changed;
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

int RefineTranslucent(const AlphaColourTally& tally, Rgba* entries, int count, int passes, Progress& progress) {
    if (tally.counts.empty()) return 0;
    std::vector<int> nearest(tally.counts.size(), 0);
    for (int pass = 1; pass <= passes; ++pass) {
        const bool changed = Pass(tally, entries, count, nearest);
        if (progress.Report(static_cast<double>(pass) / passes)) return kRefineStopped;
        if (!changed) return pass;
    }
    return passes;
}

}  // namespace tintsort
