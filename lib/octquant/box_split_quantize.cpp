// SPDX-License-Identifier: MIT
#include "box_split_quantize.h"

#include <algorithm>

#include "box_splitter.h"

namespace tintsort {

bool BoxSplitQuantize(const Rgb* pixels, int count, int colors, Rgb* palette, Progress& progress, int threads) {
    BoxSplitter splitter(colors, progress, threads);
    splitter.Split(pixels, count);
    // A stopped split skips Merge, so the splitter's colours are still zeros here.
    if (progress.Stopped()) return false;
    // Merge fills exactly `colors` entries: for 5, four boxes with one kept split.
    std::copy(splitter.Colors(), splitter.Colors() + colors, palette);
    return true;
}

}  // namespace tintsort
