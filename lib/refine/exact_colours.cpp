// SPDX-License-Identifier: MIT
#include "exact_colours.h"

#include <algorithm>

#include "colour_tally.h"

namespace tintsort {

// Leaves both counting and the limit check to the tally, then hands back its colours without their
// counts.
int ExactColours(const Rgb* pixels, int count, int most, Rgb* entries) {
    const std::optional<ColourTally> tally = TallyColours(pixels, count, most);
    if (!tally) return -1;
    // Reached only with `most` colours or fewer, so `entries` needs room for no more.
    std::copy(tally->colours.begin(), tally->colours.end(), entries);
    return static_cast<int>(tally->colours.size());
}

}  // namespace tintsort
