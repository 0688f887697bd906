// SPDX-License-Identifier: MIT
#include "refine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "colour_tally.h"
#include "entry_steps.h"
#include "nearest/remap/nearest_mapper.h"
#include "nearest/nearest_rule.h"
#include "threads/thread_team.h"

namespace tintsort {

namespace {

// Colours looked up at a time: many per kernel call, indexes in the cache.
constexpr int kPieceColours = 4096;
// Photographs hold one distinct colour in 3 to 130 pixels: passes over the
// distinct colours, weighted by their counts, cost a fraction of passes over
// the pixels (a 2560x1600 photograph of one in 9 refined in a sixth of the
// time). The tally costs 11 bytes a colour beside 3 MiB of marks, and a pass
// a byte a colour: 5 a pixel at most, which with the picture's 3 stays
// within the page's 8.25 a pixel and the program's reserve: a picture with
// more than 5 colours in 12 pixels is refined pixel by pixel, unless its
// tally fits in the fixed costs beside the remap's grid (up to 2^16 colours,
// under 1 MiB).
constexpr std::int64_t kTallyBytesPerPixel = 5;
constexpr std::int64_t kTallyBytesPerColour = 12;
constexpr int kTallyAlways = 1 << 16;

int MostTallied(int pixelCount) {
    return static_cast<int>(std::max(std::int64_t{pixelCount} * kTallyBytesPerPixel / kTallyBytesPerColour,
                                     std::int64_t{kTallyAlways}));
}

// What a pass reads: the distinct colours with their counts, or the pixels
// themselves (counts null: 1 each). A sample's position (its first pixel's;
// positions null: its index) orders equal distances as the pixels' would.
struct Samples {
    const Rgb* colours;
    const int* counts;
    const int* positions;
    int n;
    int PositionOf(int i) const { return positions ? positions[i] : i; }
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

// Colour keys (below 2^24) of at most `most` at once, with no allocation
// after the first: open addressing in a table of at least twice as many
// slots, linear probing, and deletion by moving later probes back.
class SmallColourSet {
public:
    explicit SmallColourSet(int most)
        : slots(std::bit_ceil(2 * static_cast<std::size_t>(most)), kEmpty),
          homeShift(32 - std::countr_zero(slots.size())) {}

    void Clear() { std::fill(slots.begin(), slots.end(), kEmpty); }
    bool Contains(std::uint32_t key) const { return slots[Find(key)] == key; }
    void Insert(std::uint32_t key) { slots[Find(key)] = key; }

    void Erase(std::uint32_t key) {
        std::size_t hole = Find(key);
        if (slots[hole] != key) return;
        const std::size_t mask = slots.size() - 1;
        // A later key of the run moves into the hole unless its home lies
        // cyclically after the hole, up to its own slot.
        for (std::size_t next = (hole + 1) & mask; slots[next] != kEmpty; next = (next + 1) & mask) {
            const std::size_t home = Home(slots[next]);
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots[hole] = slots[next];
            hole = next;
        }
        slots[hole] = kEmpty;
    }

private:
    static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
    // The product's top bits, which every bit of the key moves.
    std::size_t Home(std::uint32_t key) const {
        return homeShift == 32 ? 0 : (key * std::uint32_t{2654435761u}) >> homeShift;
    }
    // The slot holding `key`, else the empty slot where it would go.
    std::size_t Find(std::uint32_t key) const {
        std::size_t i = Home(key);
        while (slots[i] != key && slots[i] != kEmpty) i = (i + 1) & (slots.size() - 1);
        return i;
    }
    std::vector<std::uint32_t> slots;
    int homeShift;
};

// The `most` worst-served samples of distinct colours, offered in sequence
// order: a heap whose top is the best served of those kept, and the set of
// their colours (at most `most`, so no table of the whole cube to clear).
class WorstServed {
public:
    explicit WorstServed(int most) : capacity(static_cast<std::size_t>(most)), kept(most) {}

    void Clear() {
        kept.Clear();
        heap.clear();
    }

    // A sample enters only past the best served kept: equal distances keep
    // the earlier position. Pixels (offered in order) of one colour have one
    // distance, so a colour kept already keeps its first pixel.
    void Offer(const Served& s) {
        if (s.distance == 0) return;
        if (heap.size() == capacity && !Worse(s, heap.front())) return;
        const std::uint32_t key = Key(s.colour);
        if (kept.Contains(key)) return;
        if (heap.size() == capacity) {
            std::pop_heap(heap.begin(), heap.end(), Worse);
            kept.Erase(Key(heap.back().colour));
            heap.pop_back();
        }
        kept.Insert(key);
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
    SmallColourSet kept;
    std::vector<Served> heap;
};

// Moves after every 8th pass (and after a settled one), one entry in 16.
constexpr int kMoveEvery = 8;
constexpr int kMovedShare = 16;
// Passes stop when this many in a row found no palette of less error.
constexpr int kPatience = 16;

// What a pass found of each entry's pixels.
struct Cell {
    std::int64_t red = 0, green = 0, blue = 0, count = 0;
    std::int64_t error = 0;  // the sum of their squared distances
};

struct PassResult {
    std::int64_t error;  // of the palette the pass began with
    bool changed;        // an entry's mean or seed differed from it
};

unsigned char RoundedMean(std::int64_t sum, std::int64_t count) {
    return static_cast<unsigned char>((2 * sum + count) / (2 * count));
}

// Samples a thread's share of a pass takes at least: below, threads cost
// more than they save.
constexpr int kPartSamples = 1 << 15;

// What a thread's share of a pass found: its samples' cells by entry and
// their squared error.
struct PartSums {
    std::vector<Cell> cells;
    std::int64_t error = 0;
};

// The worst served of a pass from its shares'. A colour among the pass's
// `count` worst is among those of the share that holds its first place
// (what that share ranks above it is above it in the pass too), with the
// same distance in every share; of its places the first is kept.
std::vector<Served> WorstOfAll(const std::vector<std::vector<Served>>& parts, int count) {
    std::vector<Served> all;
    for (const std::vector<Served>& part : parts) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end(), Worse);
    std::vector<Served> worst;
    std::unordered_set<std::uint32_t> seen;
    for (const Served& s : all) {
        if (worst.size() == static_cast<std::size_t>(count)) break;
        if (seen.insert(Key(s.colour)).second) worst.push_back(s);
    }
    return worst;
}

// The passes' threads, kept for the whole call: each pass's samples in as
// many consecutive shares, share p always on the same samples (a region of
// the cube, when they are a tally) and with the same own state: its worst
// served, and its search, whose grid's memory serves every pass's palette.
class Shares {
public:
    Shares(ThreadTeam& threads, int samples)
        : team(threads),
          n(samples),
          count(std::min(threads.Size(), std::max(1, (samples + kPartSamples - 1) / kPartSamples))),
          owns(static_cast<std::size_t>(count)) {}

    int Count() const { return count; }

    struct Own {
        explicit Own(int count) : worst(count) {}
        WorstServed worst;
        std::optional<NearestMapper> nearest;
    };

    // Calls share(own, p, begin, end) for every share p of samples begin to
    // end on the team, each share's own with its search set to `searched`
    // (none: left as it is) of `entries` entries.
    template <typename Share>
    void Run(const Rgb* searched, int entries, Share share) {
        const auto run = [&](int p) {
            std::optional<Own>& own = owns[static_cast<std::size_t>(p)];
            if (!own) own.emplace(entries);
            if (searched) {
                if (own->nearest) {
                    own->nearest->SetPalette(searched, entries);
                } else {
                    own->nearest.emplace(searched, entries, n);
                }
            }
            const auto begin = static_cast<int>(std::int64_t{n} * p / count);
            const auto end = static_cast<int>(std::int64_t{n} * (p + 1) / count);
            share(*own, p, begin, end);
        };
        // One share stays on the calling thread: waking the team for it
        // costs more than the share when the samples are few.
        if (count == 1) {
            run(0);
        } else {
            team.Run(count, run);
        }
    }

private:
    ThreadTeam& team;
    int n;
    int count;
    std::vector<std::optional<Own>> owns;
};

// The worst-served samples of a pass over `entries` (see WorstServed), at
// most `count`, from each sample's entry in `nearest`.
std::vector<Served> WorstServedOfPass(const Samples& samples, const Rgb* entries, int count, Shares& shares,
                                      const std::vector<unsigned char>& nearest) {
    std::vector<std::vector<Served>> parts(static_cast<std::size_t>(shares.Count()));
    shares.Run(nullptr, count, [&](Shares::Own& own, int part, int begin, int end) {
        own.worst.Clear();
        for (int i = begin; i < end; ++i) {
            const Rgb& c = samples.colours[i];
            own.worst.Offer({SquaredDistance(c, entries[nearest[static_cast<std::size_t>(i)]]), samples.PositionOf(i), c});
        }
        parts[static_cast<std::size_t>(part)] = own.worst.Sorted();
    });
    return WorstOfAll(parts, count);
}

// The colour of each receiver's worst-served sample in the pass over
// `entries`: of its samples the first in position of the greatest distance.
std::vector<Rgb> WorstOfCells(const Samples& samples, const Rgb* entries, int count, Shares& shares,
                              const std::vector<unsigned char>& nearest, const std::vector<int>& receivers) {
    struct Worst {
        int distance = -1;
        int position = 0;
        Rgb colour{};
        bool Below(const Worst& w) const { return w.distance > distance || (w.distance == distance && w.position < position); }
    };
    std::vector<int> place(static_cast<std::size_t>(count), -1);
    for (std::size_t r = 0; r < receivers.size(); ++r) place[static_cast<std::size_t>(receivers[r])] = static_cast<int>(r);
    std::vector<std::vector<Worst>> parts(static_cast<std::size_t>(shares.Count()));
    shares.Run(nullptr, count, [&](Shares::Own&, int part, int begin, int end) {
        std::vector<Worst>& worst = parts[static_cast<std::size_t>(part)];
        worst.resize(receivers.size());
        for (int i = begin; i < end; ++i) {
            const int j = nearest[static_cast<std::size_t>(i)];
            const int r = place[static_cast<std::size_t>(j)];
            if (r < 0) continue;
            const Worst found{SquaredDistance(samples.colours[i], entries[j]), samples.PositionOf(i), samples.colours[i]};
            Worst& w = worst[static_cast<std::size_t>(r)];
            if (w.Below(found)) w = found;
        }
    });
    std::vector<Worst> all(receivers.size());
    for (const std::vector<Worst>& part : parts) {
        for (std::size_t r = 0; r < all.size(); ++r) {
            if (all[r].Below(part[r])) all[r] = part[r];
        }
    }
    std::vector<Rgb> colours;
    for (const Worst& w : all) colours.push_back(w.colour);
    return colours;
}

// One pass on the shares' threads: each entry to its pixels' mean or a
// seed; `cells` as found, `nearest` each sample's entry. The shares' sums are
// integers, so adding them in any order gives the pass's own. The worst
// served are looked for only when an entry has no pixels.
PassResult Pass(const Samples& samples, Rgb* entries, int count, Shares& shares, std::vector<Cell>& cells,
                std::vector<unsigned char>& nearest) {
    std::vector<PartSums> parts(static_cast<std::size_t>(shares.Count()));
    shares.Run(entries, count, [&](Shares::Own& own, int part, int begin, int end) {
        PartSums& found = parts[static_cast<std::size_t>(part)];
        found.cells.assign(static_cast<std::size_t>(count), Cell{});
        std::int64_t error = 0;  // here, not in `found`, whose line neighbours share
        for (int at = begin; at < end; at += kPieceColours) {
            const int n = std::min(kPieceColours, end - at);
            unsigned char* indexes = nearest.data() + at;
            own.nearest->FindNearest(samples.colours + at, n, indexes);
            for (int i = 0; i < n; ++i) {
                const Rgb& c = samples.colours[at + i];
                const std::int64_t weight = samples.counts ? samples.counts[at + i] : 1;
                const int distance = SquaredDistance(c, entries[indexes[i]]);
                Cell& s = found.cells[indexes[i]];
                s.red += weight * c.red;
                s.green += weight * c.green;
                s.blue += weight * c.blue;
                s.count += weight;
                s.error += weight * distance;
                error += weight * distance;
            }
        }
        found.error = error;
    });
    cells.assign(static_cast<std::size_t>(count), Cell{});
    std::int64_t error = 0;
    for (const PartSums& part : parts) {
        error += part.error;
        for (std::size_t j = 0; j < cells.size(); ++j) {
            Cell& s = cells[j];
            const Cell& p = part.cells[j];
            s.red += p.red;
            s.green += p.green;
            s.blue += p.blue;
            s.count += p.count;
            s.error += p.error;
        }
    }
    const bool unchosen = std::any_of(cells.begin(), cells.end(), [](const Cell& s) { return s.count == 0; });
    const std::vector<Served> seeds =
        unchosen ? WorstServedOfPass(samples, entries, count, shares, nearest) : std::vector<Served>{};
    const auto cell = [&](int j) -> const Cell& { return cells[static_cast<std::size_t>(j)]; };
    const bool changed = ToMeansOrSeeds(
        entries, count, [&](int j) { return cell(j).count > 0; },
        [&](int j) {
            const Cell& s = cell(j);
            return Rgb{RoundedMean(s.red, s.count), RoundedMean(s.green, s.count), RoundedMean(s.blue, s.count)};
        },
        seeds);
    return {error, changed};
}

// Each entry's least squared distance to another of the `count`: each pair
// once, the channels apart, so that the compiler takes several entries at a
// time.
std::array<int, kMaxPaletteEntries> ClosestOthers(const Rgb* entries, int count) {
    const auto at = [](int k) { return static_cast<std::size_t>(k); };
    std::array<int, kMaxPaletteEntries> red{}, green{}, blue{}, closest{};
    for (int k = 0; k < count; ++k) {
        red[at(k)] = entries[k].red;
        green[at(k)] = entries[k].green;
        blue[at(k)] = entries[k].blue;
        closest[at(k)] = 3 * 255 * 255;
    }
    for (int j = 0; j < count; ++j) {
        int own = closest[at(j)];  // the pairs with the entries before it
        for (int k = j + 1; k < count; ++k) {
            const int dr = red[at(k)] - red[at(j)];
            const int dg = green[at(k)] - green[at(j)];
            const int db = blue[at(k)] - blue[at(j)];
            const int d = dr * dr + dg * dg + db * db;
            own = std::min(own, d);
            closest[at(k)] = std::min(closest[at(k)], d);
        }
        closest[at(j)] = own;
    }
    return closest;
}

// The moves after a pass: the entries whose pixels are cheapest to serve by
// another entry go to the worst-served pixels of the cells of most error,
// where a second entry pays most; `worstOf(receivers)` gives those colours.
// False when there is none to make.
template <typename WorstOf>
bool Move(Rgb* entries, int count, const std::vector<Cell>& cells, WorstOf worstOf) {
    const auto cell = [&](int j) -> const Cell& { return cells[static_cast<std::size_t>(j)]; };
    std::vector<int> receivers, donors;
    for (int j = 0; j < count; ++j) {
        if (cell(j).error > 0) receivers.push_back(j);
    }
    std::stable_sort(receivers.begin(), receivers.end(), [&](int a, int b) { return cell(a).error > cell(b).error; });
    receivers.resize(std::min(receivers.size(), static_cast<std::size_t>(std::max(1, count / kMovedShare))));
    std::vector<std::int64_t> cost(static_cast<std::size_t>(count));
    const std::array<int, kMaxPaletteEntries> closest = ClosestOthers(entries, count);
    for (int j = 0; j < count; ++j) {
        if (std::find(receivers.begin(), receivers.end(), j) != receivers.end()) continue;
        cost[static_cast<std::size_t>(j)] = cell(j).count * closest[static_cast<std::size_t>(j)];
        donors.push_back(j);
    }
    std::stable_sort(donors.begin(), donors.end(), [&](int a, int b) { return cost[static_cast<std::size_t>(a)] < cost[static_cast<std::size_t>(b)]; });
    const std::size_t moves = std::min(receivers.size(), donors.size());
    if (moves == 0) return false;
    receivers.resize(moves);
    const std::vector<Rgb> worst = worstOf(receivers);
    for (std::size_t i = 0; i < moves; ++i) entries[donors[i]] = worst[i];
    return true;
}

}  // namespace

int RefinePalette(const Rgb* pixels, int pixelCount, Rgb* entries, int count, int passes, Progress& progress,
                  int threads) {
    if (pixelCount == 0) return 0;
    ThreadTeam team(threads);
    const std::optional<RegionTally> tally =
        TallyColoursByRegion(pixels, pixelCount, MostTallied(pixelCount), team);
    const Samples samples = tally ? Samples{tally->colours.data(), tally->counts.data(), tally->firsts.data(),
                                            static_cast<int>(tally->colours.size())}
                                  : Samples{pixels, nullptr, nullptr, pixelCount};
    Shares shares(team, samples.n);
    std::vector<Cell> cells;
    std::vector<unsigned char> nearest(static_cast<std::size_t>(samples.n));
    std::vector<Rgb> best, began;
    std::int64_t bestError = 0;
    // Keeps `began` when its error is the least so far.
    const auto keep = [&](std::int64_t error) {
        if (best.empty() || error < bestError) {
            best = began;
            bestError = error;
        }
    };
    int ran = passes;
    std::vector<std::int64_t> errors;  // [p - 1]: the least error of passes 1 to p
    for (int pass = 1; pass <= passes; ++pass) {
        began.assign(entries, entries + count);
        const PassResult result = Pass(samples, entries, count, shares, cells, nearest);
        keep(result.error);
        errors.push_back(bestError);
        if (progress.Report(static_cast<double>(pass) / passes)) return kRefineStopped;
        if (pass == passes) break;
        if (pass > kPatience && errors[static_cast<std::size_t>(pass - 1)] == errors[static_cast<std::size_t>(pass - 1 - kPatience)]) {
            ran = pass;
            break;
        }
        const auto worstOf = [&](const std::vector<int>& receivers) {
            return WorstOfCells(samples, began.data(), count, shares, nearest, receivers);
        };
        const bool moved = (pass % kMoveEvery == 0 || !result.changed) && Move(entries, count, cells, worstOf);
        if (!result.changed && !moved) {
            ran = pass;
            break;
        }
    }
    if (ran == passes) {  // the last pass's palette, measured as a pass would
        began.assign(entries, entries + count);
        std::vector<Rgb> scratch = began;
        keep(Pass(samples, scratch.data(), count, shares, cells, nearest).error);
    }
    std::copy(best.begin(), best.end(), entries);
    return ran;
}

}  // namespace tintsort
