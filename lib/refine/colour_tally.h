// SPDX-License-Identifier: MIT
// The distinct colours of a pixel sequence, in order of first appearance,
// each with how many pixels hold it; with alpha too.
#pragma once

#include <optional>
#include <vector>

#include "pixels/rgb.h"
#include "threads/thread_team.h"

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

// The distinct colours for the refinement's passes, grouped by region of
// the cube (each of 32 values a side, neighbouring regions close) so that a
// thread's share of a pass searches few of them; within a region in an order
// of their own, `firsts` giving the index of each colour's first pixel.
struct RegionTally {
    std::vector<Rgb> colours;
    std::vector<int> counts;
    std::vector<int> firsts;
};

// The tally of `count` pixels; nothing once they hold more than `most`
// distinct colours (the work stops there).
std::optional<ColourTally> TallyColours(const Rgb* pixels, int count, int most);
// The same as a RegionTally, counted on the team's threads.
std::optional<RegionTally> TallyColoursByRegion(const Rgb* pixels, int count, int most, ThreadTeam& team);
std::optional<AlphaColourTally> TallyAlphaColours(const Rgb* colours, const unsigned char* alphas, int count,
                                                  int most);

}  // namespace tintsort
