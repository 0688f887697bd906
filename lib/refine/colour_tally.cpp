// SPDX-License-Identifier: MIT
#include "colour_tally.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cstdint>
#include <utility>

namespace tintsort {

namespace {

// Open addressing over colours plus one (0 marks a free slot); the table
// doubles when half full, so probes stay short.
constexpr std::size_t kFirstSlots = 1024;

std::uint32_t Key(const Rgb& c) {
    return (std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue) + 1;
}

std::size_t SlotOf(std::uint32_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 2654435761u) >> 8) & mask;
}

// Each key's count beside it, so that a run of pixels costs one cache line.
class Table {
public:
    Table() : slots(kFirstSlots) {}

    // Adds `n` to the count of `key`; true when the key was not there.
    bool Add(std::uint32_t key, int n) {
        Slot& slot = slots[Find(key)];
        if (slot.key == key) {
            slot.count += n;
            return false;
        }
        slot = {key, n};
        if (2 * ++used > slots.size()) Grow();
        return true;
    }
    int CountOf(std::uint32_t key) const { return slots[Find(key)].count; }
    // Asks for the line of `key`'s first slot ahead of its use.
    void Prefetch(std::uint32_t key) const { __builtin_prefetch(&slots[SlotOf(key, slots.size() - 1)]); }

private:
    struct Slot {
        std::uint32_t key = 0;
        int count = 0;
    };
    // The slot holding `key`, else the free one where it would go.
    std::size_t Find(std::uint32_t key) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t slot = SlotOf(key, mask);
        while (slots[slot].key != 0 && slots[slot].key != key) slot = (slot + 1) & mask;
        return slot;
    }
    void Grow() {
        const std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(2 * slots.size()));
        for (const Slot& s : old) {
            if (s.key != 0) slots[Find(s.key)] = s;
        }
    }

    std::vector<Slot> slots;
    std::size_t used = 0;
};

// The runs of equal keys (runs of one colour are common) among values given
// in order, each passed to run(key, first, length), `first` its first
// value. Photographs hold few runs and large tables: a run's slot is asked
// for some runs before `run` sees it, so that the cache misses overlap.
template <typename Run>
class Runs {
public:
    Runs(const Table& counts, Run onRun) : table(counts), run(onRun) {}

    // Value i, of key `key` (never 0); false once `run` returned false.
    bool Next(int i, std::uint32_t key) {
        if (key == runKey) {
            ++length;
            return true;
        }
        const bool going = length == 0 || Hold();
        runKey = key;
        first = i;
        length = 1;
        return going;
    }
    // After the last value: false when `run` returned false.
    bool End() { return (length == 0 || Hold()) && Flush(); }

private:
    static constexpr int kAhead = 16;
    bool Hold() {
        table.Prefetch(runKey);
        held[heldCount++] = {runKey, first, length};
        return heldCount < kAhead || Flush();
    }
    bool Flush() {
        for (int r = 0; r < heldCount; ++r) {
            if (!run(held[r].key, held[r].first, held[r].length)) return false;
        }
        heldCount = 0;
        return true;
    }

    struct Held {
        std::uint32_t key;
        int first, length;
    };
    const Table& table;
    Run run;
    Held held[kAhead];
    int heldCount = 0;
    std::uint32_t runKey = 0;
    int first = 0, length = 0;
};

// The tally of `count` values whose keys (never 0) `keyOf(i)` gives; `add`
// enters value i's colour when it is new.
template <typename Tally, typename KeyOf, typename Add>
std::optional<Tally> TallyKeys(int count, int most, KeyOf keyOf, Add add) {
    Tally tally;
    Table table;
    std::vector<std::uint32_t> keys;  // in order of first appearance
    Runs runs(table, [&](std::uint32_t key, int first, int length) {
        if (!table.Add(key, length)) return true;
        if (static_cast<int>(keys.size()) == most) return false;
        keys.push_back(key);
        add(tally, first);
        return true;
    });
    for (int i = 0; i < count; ++i) {
        if (!runs.Next(i, keyOf(i))) return std::nullopt;
    }
    if (!runs.End()) return std::nullopt;
    tally.counts.reserve(keys.size());
    for (const std::uint32_t key : keys) tally.counts.push_back(table.CountOf(key));
    return tally;
}

// Calls found(i) for every i below `n` with bytes[i] == `value`, in
// increasing order, eight bytes at a time.
template <typename Found>
void ForEachEqual(const unsigned char* bytes, int n, unsigned char value, Found found) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const std::uint64_t x = word ^ pattern;
        // The top bit of each byte that is 0 in x, and of no other.
        std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        if constexpr (std::endian::native == std::endian::big) zero = __builtin_bswap64(zero);
        for (; zero != 0; zero &= zero - 1) found(i + std::countr_zero(zero) / 8);
    }
    for (; i < n; ++i) {
        if (bytes[i] == value) found(i);
    }
}

// The region of a colour: its cube of 32 values a side, numbered along a
// curve that keeps neighbouring cubes close (the bits of the three
// channels' top bits interleaved).
constexpr int kRegions = 512;
int RegionOf(std::uint32_t key) {
    const std::uint32_t colour = key - 1;
    const std::uint32_t r = colour >> 21, g = colour >> 13 & 7, b = colour >> 5 & 7;
    const auto spread = [](std::uint32_t v) { return (v & 1) | (v & 2) << 2 | (v & 4) << 4; };
    return static_cast<int>(spread(r) << 2 | spread(g) << 1 | spread(b));
}

}  // namespace

std::optional<ColourTally> TallyColours(const Rgb* pixels, int count, int most) {
    return TallyKeys<ColourTally>(
        count, most, [&](int i) { return Key(pixels[i]); },
        [&](ColourTally& tally, int i) { tally.colours.push_back(pixels[i]); });
}

std::optional<RegionTally> TallyColoursByRegion(const Rgb* pixels, int count, int most, ThreadTeam& team) {
    // The keys in as many groups as threads, by a hash that spreads them
    // evenly, each counted by a thread of its own in a table of its own (a
    // fraction of the whole: fewer cache misses). A window of pixels at a
    // time: first each pixel's group, by slices, then each group's pixels.
    const int groups = team.Size();
    const auto groupOf = [&](std::uint32_t key) {
        return static_cast<unsigned char>((std::uint64_t{key * 0x85EBCA6Bu} * static_cast<std::uint64_t>(groups)) >> 32);
    };
    // Each group's state on cache lines of its own: threads writing one
    // line would wait on each other.
    struct alignas(64) Group {
        Table table;
        std::vector<std::uint32_t> keys;  // in order of first appearance
        std::vector<int> firsts, counts;
    };
    std::vector<Group> found(static_cast<std::size_t>(groups));
    // The groups' colours, added a block at a time (at most the total: past
    // `most`, every group stops); the total is their sum at the end.
    constexpr int kBlock = 1024;
    alignas(64) std::atomic<std::int64_t> distinct{0};
    alignas(64) std::atomic<bool> over{false};
    const auto runOf = [&](Group& group) {
        return [&](std::uint32_t key, int first, int length) {
            if (!group.table.Add(key, length)) return true;
            group.keys.push_back(key);
            group.firsts.push_back(first);
            if (group.keys.size() % kBlock == 0 && distinct.fetch_add(kBlock, std::memory_order_relaxed) + kBlock > most) {
                over.store(true, std::memory_order_relaxed);
            }
            return !over.load(std::memory_order_relaxed);
        };
    };
    struct alignas(64) GroupRuns : Runs<decltype(runOf(found[0]))> {
        using Runs<decltype(runOf(found[0]))>::Runs;
    };
    std::vector<GroupRuns> runs;
    for (Group& group : found) runs.emplace_back(group.table, runOf(group));
    constexpr int kWindow = 1 << 20;
    std::vector<unsigned char> groupBytes(groups > 1 ? static_cast<std::size_t>(std::min(count, kWindow)) : 0);
    for (int at = 0; at < count && !over.load(); at += kWindow) {
        const int n = std::min(kWindow, count - at);
        if (groups > 1) {
            team.Run(groups, [&](int t) {
                const auto end = static_cast<int>(std::int64_t{n} * (t + 1) / groups);
                for (auto i = static_cast<int>(std::int64_t{n} * t / groups); i < end; ++i) {
                    groupBytes[static_cast<std::size_t>(i)] = groupOf(Key(pixels[at + i]));
                }
            });
        }
        team.Run(groups, [&](int g) {
            GroupRuns& mine = runs[static_cast<std::size_t>(g)];
            bool going = true;
            const auto next = [&](int i) { going = going && mine.Next(at + i, Key(pixels[at + i])); };
            if (groups == 1) {
                for (int i = 0; i < n && going; ++i) next(i);
            } else {
                ForEachEqual(groupBytes.data(), n, static_cast<unsigned char>(g), next);
            }
        });
    }
    if (!over.load()) {
        team.Run(groups, [&](int g) {
            if (!runs[static_cast<std::size_t>(g)].End()) return;
            Group& mine = found[static_cast<std::size_t>(g)];
            mine.counts.reserve(mine.keys.size());
            for (const std::uint32_t key : mine.keys) mine.counts.push_back(mine.table.CountOf(key));
            mine.table = Table();
        });
    }
    runs.clear();
    std::size_t total = 0;
    for (const Group& group : found) total += group.keys.size();
    if (over.load() || total > static_cast<std::size_t>(most)) return std::nullopt;
    // Region by region, within a region group by group, each group's in its
    // order: any order gives the passes' results, which order equal
    // distances by the first pixels.
    std::vector<int> start(kRegions + 1, 0);
    for (const Group& group : found) {
        for (const std::uint32_t key : group.keys) ++start[static_cast<std::size_t>(RegionOf(key)) + 1];
    }
    for (int region = 0; region < kRegions; ++region) start[static_cast<std::size_t>(region) + 1] += start[static_cast<std::size_t>(region)];
    RegionTally tally;
    tally.colours.resize(total);
    tally.counts.resize(total);
    tally.firsts.resize(total);
    for (const Group& group : found) {
        for (std::size_t k = 0; k < group.keys.size(); ++k) {
            const std::uint32_t colour = group.keys[k] - 1;
            const auto at = static_cast<std::size_t>(start[static_cast<std::size_t>(RegionOf(group.keys[k]))]++);
            tally.colours[at] = Rgb{static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                                    static_cast<unsigned char>(colour)};
            tally.counts[at] = group.counts[k];
            tally.firsts[at] = group.firsts[k];
        }
    }
    return tally;
}

std::optional<AlphaColourTally> TallyAlphaColours(const Rgb* colours, const unsigned char* alphas, int count,
                                                  int most) {
    // Every colour under alpha 0 is the one key 1 (colour 0,0,0); the others
    // start at 2.
    auto keyOf = [&](int i) {
        const std::uint32_t a = alphas[i];
        return a == 0 ? 1u : ((a - 1) << 24 | (Key(colours[i]) - 1)) + 2;
    };
    auto add = [&](AlphaColourTally& tally, int i) {
        tally.colours.push_back(alphas[i] == 0 ? Rgb{0, 0, 0} : colours[i]);
        tally.alphas.push_back(alphas[i]);
    };
    return TallyKeys<AlphaColourTally>(count, most, keyOf, add);
}

}  // namespace tintsort
