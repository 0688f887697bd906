// SPDX-License-Identifier: MIT
#include "plain_palette_rules.h"

#include <algorithm>
#include <set>

namespace {

// Makes pictures with a chosen number of colours, lists a picture's distinct colours, and refines
// a palette in passes written for plainness, not speed. A pass assigns the pixels to their nearest
// entries, records the error, turns used entries into the means of their pixels and hands badly
// served colours to unused ones. Some passes also move cheap entries to where the error is
// greatest. Since a move can raise the error, the palettes are kept with their errors and the best
// one is the result.
std::uint32_t ColourKey(const Rgb& c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

}  // namespace

// The noise must hold at least `colours` distinct values, because the picks below index up to
// colours - 1; drawing four times as many leaves room for repeats.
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
    // The step of 7 meets each colour once if `colours` is no multiple of 7: 5 colours come in the
    // order 3, 0, 2, 4, 1. Fewer pixels than colours leave some out.
    for (int i = 0; i < pixels; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same picture again. The low bits of such
        // a sequence repeat quickly (the lowest just alternates), hence the shift by 8 before the
        // remainder.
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

namespace {

// The channels widen to int before subtracting, so negative differences are fine; the greatest
// result is 3 x 255 x 255 = 195075.
long Squared(const Rgb& a, const Rgb& b) {
    return long{a.red - b.red} * (a.red - b.red) + long{a.green - b.green} * (a.green - b.green) +
           long{a.blue - b.blue} * (a.blue - b.blue);
}

// Step 1 of a pass: each pixel's nearest entry by the reference scan.
std::vector<int> Nearest(const std::vector<Rgb>& pixels, const std::vector<Rgb>& entries) {
    std::vector<int> out;
    for (const Rgb& p : pixels) out.push_back(ReferenceNearest(entries.data(), static_cast<int>(entries.size()), p));
    return out;
}

long long ErrorOf(const std::vector<Rgb>& pixels, const std::vector<Rgb>& entries) {
    const std::vector<int> nearest = Nearest(pixels, entries);
    long long e = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) e += Squared(pixels[i], entries[static_cast<std::size_t>(nearest[i])]);
    return e;
}

}  // namespace

// The refinement rule, word by word: the nearest entry by the reference scan,
// the rounded mean by quotient and remainder, the worst served by a stable
// sort and a set of the colours taken, the moves by stable sorts of every
// entry, and the error of each palette found afresh.
int PlainRefine(const std::vector<Rgb>& pixels, std::vector<Rgb>& entries, int passes) {
    if (pixels.empty()) return 0;
    const int count = static_cast<int>(entries.size());
    std::vector<std::vector<Rgb>> began;  // the palettes the passes began with
    std::vector<long long> errors;        // and their E
    // Stays equal to `passes` unless the loop stops early, which the code after the loop relies
    // on.
    int ran = passes;
    for (int pass = 1; pass <= passes; ++pass) {
        began.push_back(entries);
        const std::vector<int> nearest = Nearest(pixels, entries);
        std::vector<std::int64_t> sum(static_cast<std::size_t>(count) * 3), chosen(static_cast<std::size_t>(count)),
            error(static_cast<std::size_t>(count));
        // -1 is below any squared distance, so an entry's first pixel sets its worst colour even
        // at distance 0.
        std::vector<long> worst(static_cast<std::size_t>(count), -1);
        std::vector<Rgb> worstColour(static_cast<std::size_t>(count));
        std::vector<std::size_t> order;
        std::vector<long> d(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Rgb& p = pixels[i];
            const auto j = static_cast<std::size_t>(nearest[i]);
            d[i] = Squared(p, entries[j]);
            sum[3 * j] += p.red;
            sum[3 * j + 1] += p.green;
            sum[3 * j + 2] += p.blue;
            ++chosen[j];
            error[j] += d[i];
            if (d[i] > worst[j]) {  // the first of the greatest
                worst[j] = d[i];
                worstColour[j] = p;
            }
            // Exactly matched pixels are left out: seeding an unused entry with one would only
            // duplicate an entry.
            if (d[i] > 0) order.push_back(i);
        }
        long long total = 0;
        for (const long di : d) total += di;
        errors.push_back(total);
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
                // Each seed is used once, so no two unused entries get the same one; when the
                // seeds run out, the entry keeps its colour.
                if (seed < seeds.size()) next[j] = seeds[seed++];
                continue;
            }
            unsigned char mean[3];
            for (int k = 0; k < 3; ++k) {
                // For a sum of 7 over 2 pixels, q is 3 with remainder 1, and 2 x 1 >= 2 rounds up
                // to 4; 10 over 3 stays 3.
                std::int64_t q = sum[3 * j + static_cast<std::size_t>(k)] / c;
                if (2 * (sum[3 * j + static_cast<std::size_t>(k)] % c) >= c) ++q;  // halves up
                mean[k] = static_cast<unsigned char>(q);
            }
            next[j] = {mean[0], mean[1], mean[2]};
        }
        const bool changed = next != entries;
        entries = next;
        if (pass == passes) break;
        bool moved = false;
        // When the means change nothing, further passes would repeat this one, so a move is tried
        // at once instead of at the next multiple of 8.
        if (pass % 8 == 0 || !changed) {
            std::vector<int> all;
            for (int j = 0; j < count; ++j) all.push_back(j);
            std::vector<int> receivers;
            for (int j : all) {
                if (error[static_cast<std::size_t>(j)] > 0) receivers.push_back(j);
            }
            std::stable_sort(receivers.begin(), receivers.end(), [&](int a, int b) { return error[static_cast<std::size_t>(a)] > error[static_cast<std::size_t>(b)]; });
            // At most a sixteenth of the entries receive, and at least one: 256 give 16, 40 give
            // 2, 10 give 1.
            const std::size_t k = count < 16 ? 1 : static_cast<std::size_t>(count / 16);
            if (receivers.size() > k) receivers.resize(k);
            std::vector<int> donors;
            std::vector<std::int64_t> cost(static_cast<std::size_t>(count));
            for (int j : all) {
                if (std::count(receivers.begin(), receivers.end(), j) > 0) continue;
                // The squared distance to the closest other entry, in the updated palette. Times
                // the pixel count it estimates the price of giving the entry up: 10 pixels and a
                // neighbour 3 away cost 10 x 9 = 90, while an unused entry costs 0 and goes first.
                long m = -1;
                for (int other : all) {
                    const long s = Squared(entries[static_cast<std::size_t>(j)], entries[static_cast<std::size_t>(other)]);
                    if (other != j && (m < 0 || s < m)) m = s;
                }
                cost[static_cast<std::size_t>(j)] = chosen[static_cast<std::size_t>(j)] * m;
                donors.push_back(j);
            }
            std::stable_sort(donors.begin(), donors.end(), [&](int a, int b) { return cost[static_cast<std::size_t>(a)] < cost[static_cast<std::size_t>(b)]; });
            for (std::size_t i = 0; i < receivers.size() && i < donors.size(); ++i) {
                // The receiver keeps its own entry and the donor joins it at the colour it served
                // worst, the greatest error being paired with the cheapest donor.
                entries[static_cast<std::size_t>(donors[i])] = worstColour[static_cast<std::size_t>(receivers[i])];
                moved = true;
            }
        }
        if (!changed && !moved) {
            ran = pass;
            break;
        }
        // At pass 17, `before` covers pass 1 and `since` passes 2 to 17. Refinement stops once the
        // latest 16 passes have not lowered the least error.
        if (pass > 16) {
            long long before = -1, since = -1;  // the least E before pass p - 15 and from it on
            for (int q = 1; q <= pass; ++q) {
                const long long e = errors[static_cast<std::size_t>(q - 1)];
                long long& least = q <= pass - 16 ? before : since;
                if (least < 0 || e < least) least = e;
            }
            if (since >= before) {
                ran = pass;
                break;
            }
        }
    }
    // A full run ends with a palette that no pass has measured, so it is measured here to compete
    // with the others.
    if (ran == passes) {  // the P-th pass's palette
        began.push_back(entries);
        errors.push_back(ErrorOf(pixels, entries));
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < began.size(); ++i) {
        // The strict comparison keeps the earliest of equally good palettes. The return value
        // counts the passes run, not the place of the best.
        if (errors[i] < errors[best]) best = i;
    }
    entries = began[best];
    return ran;
}
