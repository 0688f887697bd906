// SPDX-License-Identifier: MIT
#include "colour_tally.h"

#include <algorithm>
#include <bit>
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

// The region of a colour: its cube of 32 values a side, numbered along a
// curve that keeps neighbouring cubes close (the bits of the three
// channels' top bits interleaved).
constexpr int RegionOf(std::uint32_t key) {
    const std::uint32_t colour = key - 1;
    const std::uint32_t r = colour >> 21, g = colour >> 13 & 7, b = colour >> 5 & 7;
    const auto spread = [](std::uint32_t v) { return (v & 1) | (v & 2) << 2 | (v & 4) << 4; };
    return static_cast<int>(spread(r) << 2 | spread(g) << 1 | spread(b));
}

// A colour's place in the cube region by region: its region's number, then
// the low 5 bits of each channel; each channel's share from a table, since
// every pixel asks twice.
constexpr std::size_t kCubeWords = (std::size_t{1} << 24) / 64;
constexpr std::uint32_t kNoPlace = ~0u;
struct PlaceShares {
    std::uint32_t red[256], green[256], blue[256];
};
constexpr PlaceShares MakePlaceShares() {
    PlaceShares shares{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        shares.red[v] = static_cast<std::uint32_t>(RegionOf(v << 16 | 1)) << 15 | (v & 31) << 10;
        shares.green[v] = static_cast<std::uint32_t>(RegionOf(v << 8 | 1)) << 15 | (v & 31) << 5;
        shares.blue[v] = static_cast<std::uint32_t>(RegionOf(v + 1)) << 15 | (v & 31);
    }
    return shares;
}
constexpr PlaceShares kPlaceShares = MakePlaceShares();
inline std::uint32_t CubePlace(const Rgb& c) {
    return kPlaceShares.red[c.red] | kPlaceShares.green[c.green] | kPlaceShares.blue[c.blue];
}
// The bits set in a word: without the processor's instruction in the
// library's baseline, std::popcount is a call.
inline int BitsSet(std::uint64_t word) {
    word -= word >> 1 & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + (word >> 2 & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((word * 0x0101010101010101ull) >> 56);
}
// The colour at a place (the inverse of CubePlace).
Rgb ColourAt(std::uint32_t place) {
    const std::uint32_t region = place >> 15;
    const auto gather = [](std::uint32_t v) { return (v & 1) | (v >> 2 & 2) | (v >> 4 & 4); };
    return Rgb{static_cast<unsigned char>(gather(region >> 2) << 5 | (place >> 10 & 31)),
               static_cast<unsigned char>(gather(region >> 1) << 5 | (place >> 5 & 31)),
               static_cast<unsigned char>(gather(region) << 5 | (place & 31))};
}

}  // namespace

std::optional<ColourTally> TallyColours(const Rgb* pixels, int count, int most) {
    return TallyKeys<ColourTally>(
        count, most, [&](int i) { return Key(pixels[i]); },
        [&](ColourTally& tally, int i) { tally.colours.push_back(pixels[i]); });
}

std::optional<RegionTally> TallyColoursByRegion(const Rgb* pixels, int count, int most, ThreadTeam& team) {
    // A bit a colour of the cube (2 MiB) marks those present; a colour's
    // place in the tally is the count of marked ones before it, so the
    // tally is sized once it is known (11 bytes a colour, no table growing)
    // and counted in place. The marks are laid out region by region.
    std::vector<std::uint64_t> marks(kCubeWords, 0);
    const int parts = team.Size();
    const auto sliceOf = [&](int part) {
        return std::pair{static_cast<int>(std::int64_t{count} * part / parts),
                         static_cast<int>(std::int64_t{count} * (part + 1) / parts)};
    };
    team.Run(parts, [&](int part) {
        const auto [begin, end] = sliceOf(part);
        std::uint32_t last = kNoPlace;
        for (int i = begin; i < end; ++i) {
            const std::uint32_t place = CubePlace(pixels[i]);
            if (place == last) continue;
            last = place;
            std::uint64_t& word = marks[place >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (place & 63);
            // Most pixels repeat a colour: a read, and a write only for a new
            // one. The compiler's atomics: not every C++ library has atomic_ref.
            if ((__atomic_load_n(&word, __ATOMIC_RELAXED) & bit) == 0) __atomic_fetch_or(&word, bit, __ATOMIC_RELAXED);
        }
    });
    std::vector<int> before(kCubeWords);  // marked colours in the words before
    std::int64_t total = 0;
    for (std::size_t w = 0; w < kCubeWords; ++w) {
        before[w] = static_cast<int>(total);
        total += BitsSet(marks[w]);
    }
    if (total > most) return std::nullopt;
    const auto rankOf = [&](std::uint32_t place) {
        const std::uint64_t below = (std::uint64_t{1} << (place & 63)) - 1;
        return static_cast<std::size_t>(before[place >> 6] + BitsSet(marks[place >> 6] & below));
    };
    RegionTally tally;
    tally.colours.reserve(static_cast<std::size_t>(total));
    for (std::size_t w = 0; w < kCubeWords; ++w) {
        for (std::uint64_t word = marks[w]; word != 0; word &= word - 1) {
            tally.colours.push_back(ColourAt(static_cast<std::uint32_t>(w * 64) + static_cast<std::uint32_t>(std::countr_zero(word))));
        }
    }
    tally.counts.assign(static_cast<std::size_t>(total), 0);
    tally.firsts.assign(static_cast<std::size_t>(total), count);
    // Runs of one colour added at once; with threads, each colour's count
    // and first pixel are shared (the least index wins, whatever the order).
    const auto add = [&]<bool kShared>(int begin, int end) {
        for (int i = begin; i < end;) {
            const std::uint32_t place = CubePlace(pixels[i]);
            int next = i + 1;
            while (next < end && CubePlace(pixels[next]) == place) ++next;
            const std::size_t rank = rankOf(place);
            if constexpr (kShared) {
                __atomic_fetch_add(&tally.counts[rank], next - i, __ATOMIC_RELAXED);
                int* first = &tally.firsts[rank];
                int held = __atomic_load_n(first, __ATOMIC_RELAXED);
                while (i < held && !__atomic_compare_exchange_n(first, &held, i, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
                }
            } else {
                tally.counts[rank] += next - i;
                tally.firsts[rank] = std::min(tally.firsts[rank], i);
            }
            i = next;
        }
    };
    if (parts == 1) {
        add.template operator()<false>(0, count);
    } else {
        team.Run(parts, [&](int part) {
            const auto [begin, end] = sliceOf(part);
            add.template operator()<true>(begin, end);
        });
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
