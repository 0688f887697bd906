// SPDX-License-Identifier: MIT
// The distinct colours of a pixel sequence, in order of first appearance,
// each with how many pixels hold it; with alpha too.
#pragma once

#include <optional>
#include <vector>

#include "pixels/rgb.h"

namespace tintsort {

struct ColourTally {
    std::vector<Rgb> colours;
    std::vector<int> counts;  // pixels of each colour
};

// Colours with alpha, those under alpha 0 taken as the one colour 0,0,0,0.
struct AlphaColourTally {
    std::vector<Rgb> colours;
    std::vector<unsigned char> alphas;
    std::vector<int> counts;
};

// The tally of `count` pixels; nothing once they hold more than `most`
// distinct colours (the work stops there).
std::optional<ColourTally> TallyColours(const Rgb* pixels, int count, int most);
std::optional<AlphaColourTally> TallyAlphaColours(const Rgb* colours, const unsigned char* alphas, int count,
                                                  int most);

}  // namespace tintsort
