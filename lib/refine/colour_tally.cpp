// SPDX-License-Identifier: MIT
#include "colour_tally.h"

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

class Table {
public:
    Table() : keys(kFirstSlots), tallies(kFirstSlots) {}

    // The tally index of `key`, or the next one (`fresh` true) once entered.
    int Find(std::uint32_t key, bool& fresh) {
        const std::size_t mask = keys.size() - 1;
        std::size_t slot = SlotOf(key, mask);
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & mask;
        fresh = keys[slot] == 0;
        if (fresh) {
            keys[slot] = key;
            tallies[slot] = used++;
            if (2 * static_cast<std::size_t>(used) > keys.size()) Grow();
            return used - 1;
        }
        return tallies[slot];
    }

private:
    void Grow() {
        const std::vector<std::uint32_t> oldKeys = std::exchange(keys, std::vector<std::uint32_t>(2 * keys.size()));
        const std::vector<int> oldTallies = std::exchange(tallies, std::vector<int>(2 * tallies.size()));
        const std::size_t mask = keys.size() - 1;
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] == 0) continue;
            std::size_t slot = SlotOf(oldKeys[i], mask);
            while (keys[slot] != 0) slot = (slot + 1) & mask;
            keys[slot] = oldKeys[i];
            tallies[slot] = oldTallies[i];
        }
    }

    std::vector<std::uint32_t> keys;
    std::vector<int> tallies;
    int used = 0;
};

// The tally of `count` values whose keys (never 0) `keyOf(i)` gives; `add`
// enters value i's colour when it is new.
template <typename Tally, typename KeyOf, typename Add>
std::optional<Tally> TallyKeys(int count, int most, KeyOf keyOf, Add add) {
    Tally tally;
    Table table;
    std::uint32_t previousKey = 0;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t key = keyOf(i);
        if (key != previousKey) {  // runs of one colour are common
            bool fresh = false;
            previous = table.Find(key, fresh);
            previousKey = key;
            if (fresh) {
                if (static_cast<int>(tally.counts.size()) == most) return std::nullopt;
                add(tally, i);
                tally.counts.push_back(0);
            }
        }
        ++tally.counts[static_cast<std::size_t>(previous)];
    }
    return tally;
}

}  // namespace

std::optional<ColourTally> TallyColours(const Rgb* pixels, int count, int most) {
    return TallyKeys<ColourTally>(
        count, most, [&](int i) { return Key(pixels[i]); },
        [&](ColourTally& tally, int i) { tally.colours.push_back(pixels[i]); });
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
