// SPDX-License-Identifier: MIT
// Exact colours and refinement written plainly from the words of their rules
// in tintsort.h, for the tests of lib/refine and of the public call, and the
// pictures those tests run on.
#pragma once

#include <cstdint>
#include <vector>

#include "test_support.h"

// A picture of `colours` distinct colours, each at least once, in a shuffled
// order that repeats colours in runs and apart.
std::vector<Rgb> PictureOfColours(int colours, int pixels, std::uint32_t seed);

// The distinct colours of `pixels` in order of first appearance.
std::vector<Rgb> FirstAppearances(const std::vector<Rgb>& pixels);

// At most `passes` passes of refinement of `entries` over `pixels`, the
// palette of least error left in `entries`; the passes run.
int PlainRefine(const std::vector<Rgb>& pixels, std::vector<Rgb>& entries, int passes);
