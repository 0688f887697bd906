// SPDX-License-Identifier: MIT
// Steps 2 and 3 of a refinement pass, for opaque and translucent entries
// alike (tintsort.h, Refinement): each entry that pixels chose goes to their
// mean, the others in increasing index to the worst-served colours.
#pragma once

#include <cstddef>
#include <vector>

namespace tintsort {

// `chosen(j)`: pixels chose entry j, `meanOf(j)`: their mean; `seeds` the
// worst served, worst first, each with its `colour`, taken while they last.
// True when an entry changed.
template <typename Entry, typename Chosen, typename MeanOf, typename Served>
bool ToMeansOrSeeds(Entry* entries, int count, Chosen chosen, MeanOf meanOf, const std::vector<Served>& seeds) {
    std::size_t seed = 0;
    bool changed = false;
    for (int j = 0; j < count; ++j) {
        Entry moved = entries[j];
        if (chosen(j)) {
            moved = meanOf(j);
        } else if (seed < seeds.size()) {
            moved = seeds[seed++].colour;
        }
        changed |= !(moved == entries[j]);
        entries[j] = moved;
    }
    return changed;
}

}  // namespace tintsort
