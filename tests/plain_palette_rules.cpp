// SPDX-License-Identifier: MIT
#include "plain_palette_rules.h"

#include <algorithm>
#include <set>

namespace {

std::uint32_t ColourKey(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

}  // namespace

std::vector<Rgb> PictureOfColours(int colours, int pixels, std::uint32_t seed) {
    const std::vector<Rgb> noise = RandomPixels(colours * 4, seed);
    std::vector<Rgb> distinct;
    std::set<std::uint32_t> seen;
    for (const Rgb& c : noise) {
        if (seen.insert(ColourKey(c)).second) distinct.push_back(c);
        if (static_cast<int>(distinct.size()) == colours) break;
    }
    std::vector<Rgb> out;
    std::uint32_t s = seed;
    for (int i = 0; i < pixels; ++i) {
        s = s * 1664525u + 1013904223u;
        // Every colour once in a scattered order, then repeats of any.
        const int pick = i < colours ? (i * 7 + 3) % colours : static_cast<int>((s >> 8) % static_cast<std::uint32_t>(colours));
        out.push_back(distinct[static_cast<std::size_t>(pick)]);
    }
    return out;
}

std::vector<Rgb> FirstAppearances(const std::vector<Rgb>& pixels) {
    std::vector<Rgb> out;
    for (const Rgb& p : pixels) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

// The refinement rule, word by word: the nearest entry by the reference scan,
// the rounded mean by quotient and remainder, the worst served by a stable
// sort and a set of the colours taken.
int PlainRefine(const std::vector<Rgb>& pixels, std::vector<Rgb>& entries, int passes) {
    if (pixels.empty()) return 0;
    const int count = static_cast<int>(entries.size());
    for (int pass = 1; pass <= passes; ++pass) {
        std::vector<std::int64_t> sum(static_cast<std::size_t>(count) * 3), chosen(static_cast<std::size_t>(count));
        std::vector<std::size_t> order;
        std::vector<long> d(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Rgb& p = pixels[i];
            const int j = ReferenceNearest(entries.data(), count, p);
            const Rgb& e = entries[static_cast<std::size_t>(j)];
            d[i] = long{p.red - e.red} * (p.red - e.red) + long{p.green - e.green} * (p.green - e.green) +
                   long{p.blue - e.blue} * (p.blue - e.blue);
            sum[3 * static_cast<std::size_t>(j)] += p.red;
            sum[3 * static_cast<std::size_t>(j) + 1] += p.green;
            sum[3 * static_cast<std::size_t>(j) + 2] += p.blue;
            ++chosen[static_cast<std::size_t>(j)];
            if (d[i] > 0) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] > d[b]; });
        std::vector<Rgb> seeds;
        std::set<std::uint32_t> taken;
        for (const std::size_t i : order) {
            const Rgb& p = pixels[i];
            if (taken.insert(ColourKey(p)).second) seeds.push_back(p);
        }
        std::vector<Rgb> next = entries;
        std::size_t seed = 0;
        for (std::size_t j = 0; j < next.size(); ++j) {
            const std::int64_t c = chosen[j];
            if (c == 0) {
                if (seed < seeds.size()) next[j] = seeds[seed++];
                continue;
            }
            unsigned char mean[3];
            for (int k = 0; k < 3; ++k) {
                std::int64_t q = sum[3 * j + static_cast<std::size_t>(k)] / c;
                if (2 * (sum[3 * j + static_cast<std::size_t>(k)] % c) >= c) ++q;  // halves up
                mean[k] = static_cast<unsigned char>(q);
            }
            next[j] = {mean[0], mean[1], mean[2]};
        }
        const bool changed = next != entries;
        entries = next;
        if (!changed) return pass;
    }
    return passes;
}

