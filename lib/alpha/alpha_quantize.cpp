// SPDX-License-Identifier: MIT
#include "alpha_quantize.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "alpha_refine.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "refine/refine.h"

namespace tintsort {

namespace {

// Translucent pixels count four times over opaque ones in sharing the
// entries: on icons, fades and shadows weights of 1, 2, 3, 4, 5, 6 and 8 gave
// 47.4, 48.8, 49.2, 49.3, 49.0, 48.9 and 48.6 dB of composite PSNR.
constexpr std::int64_t kTranslucentWeight = 4;

// A translucent pixel as the split sees it: r x a, g x a, b x a, 255 x a.
using Point = std::array<std::int32_t, 4>;

struct Box {
    Point* begin;
    Point* end;
    std::int64_t score;  // n x s
    std::size_t value;   // the first of the widest values
};

Box Measured(Point* begin, Point* end) {
    Point low = *begin, high = *begin;
    for (const Point* p = begin; p != end; ++p) {
        for (std::size_t v = 0; v < 4; ++v) {
            low[v] = std::min(low[v], (*p)[v]);
            high[v] = std::max(high[v], (*p)[v]);
        }
    }
    std::size_t widest = 0;
    for (std::size_t v = 1; v < 4; ++v) {
        if (high[v] - low[v] > high[widest] - low[widest]) widest = v;
    }
    return Box{begin, end, std::int64_t{end - begin} * (high[widest] - low[widest]), widest};
}

Rgba EntryOf(const Box& box) {
    std::int64_t sums[4] = {};
    for (const Point* p = box.begin; p != box.end; ++p) {
        for (std::size_t v = 0; v < 4; ++v) sums[v] += (*p)[v];
    }
    // sums[3] is 255 x the sum of the alphas A.
    const std::int64_t alphas = sums[3] / 255;
    return Rgba{static_cast<unsigned char>(sums[0] / alphas), static_cast<unsigned char>(sums[1] / alphas),
                static_cast<unsigned char>(sums[2] / alphas), static_cast<unsigned char>(alphas / (box.end - box.begin))};
}

// `wanted` entries (1 or more, at most the distinct points) from `points`.
void SplitTranslucent(std::vector<Point>& points, int wanted, Rgba* entries) {
    std::vector<Box> boxes{Measured(points.data(), points.data() + points.size())};
    while (static_cast<int>(boxes.size()) < wanted) {
        const auto chosen = std::max_element(boxes.begin(), boxes.end(),
                                             [](const Box& a, const Box& b) { return a.score < b.score; });
        const Box box = *chosen;
        std::int64_t sum = 0;
        for (const Point* p = box.begin; p != box.end; ++p) sum += (*p)[box.value];
        const std::int64_t mean = sum / (box.end - box.begin);
        Point* middle = std::partition(box.begin, box.end, [&](const Point& p) { return p[box.value] <= mean; });
        *chosen = Measured(box.begin, middle);
        boxes.insert(chosen + 1, Measured(middle, box.end));
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) entries[i] = EntryOf(boxes[i]);
}

int DistinctColours(const std::vector<Point>& points) {
    std::vector<Point> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

Rgb TruncatedMean(const std::vector<Rgb>& pixels) {
    if (pixels.empty()) return Rgb{0, 0, 0};
    std::int64_t sums[3] = {};
    for (const Rgb& p : pixels) {
        sums[0] += p.red;
        sums[1] += p.green;
        sums[2] += p.blue;
    }
    const auto n = static_cast<std::int64_t>(pixels.size());
    return Rgb{static_cast<unsigned char>(sums[0] / n), static_cast<unsigned char>(sums[1] / n),
               static_cast<unsigned char>(sums[2] / n)};
}

}  // namespace

bool AlphaQuantize(const Rgb* colours, const unsigned char* alphas, int count, tintsort_method method,
                   int sampleFactor, int colors, int refinePasses, Rgba* palette, Progress& progress) {
    std::vector<Rgb> opaque;
    std::vector<Point> translucent;
    std::vector<Rgb> translucentColours;
    std::vector<unsigned char> translucentAlphas;
    bool transparent = false;
    for (int i = 0; i < count; ++i) {
        const Rgb& c = colours[i];
        const int a = alphas[i];
        if (a == 255) {
            opaque.push_back(c);
        } else if (a == 0) {
            transparent = true;
        } else {
            translucent.push_back(Point{c.red * a, c.green * a, c.blue * a, 255 * a});
            if (refinePasses > 0) {
                translucentColours.push_back(c);
                translucentAlphas.push_back(alphas[i]);
            }
        }
    }
    const int z = transparent ? 1 : 0;
    const int rest = colors - z;
    int t = 0;
    if (!translucent.empty()) {
        const int distinct = DistinctColours(translucent);
        if (opaque.empty()) {
            t = std::min(distinct, rest);
        } else {
            const std::int64_t weighted = kTranslucentWeight * static_cast<std::int64_t>(translucent.size());
            const auto share = static_cast<int>(std::int64_t{rest} * weighted /
                                                (weighted + static_cast<std::int64_t>(opaque.size())));
            t = std::min({distinct, rest - 1, std::max(1, share)});
        }
    }
    const int o = rest - t;
    // The method's share of the reports, then the opaque entries' passes,
    // then the translucent ones'.
    const bool refined = refinePasses > 0;
    ProgressShare building{&progress, 0.0, refined ? 0.5 : 1.0};
    Progress buildingProgress = building.Stage();
    Rgb built[kMaxPaletteEntries];
    const int n = static_cast<int>(opaque.size());
    if (o == 1 || (o > 1 && opaque.empty())) {
        std::fill(built, built + o, TruncatedMean(opaque));
    } else if (o > 1) {
        const bool done = method == TINTSORT_METHOD_BOX_SPLIT
                              ? BoxSplitQuantize(opaque.data(), n, o, built, buildingProgress)
                              : NetworkQuantize(opaque.data(), n, sampleFactor, o, built, buildingProgress);
        if (!done) return false;
    }
    Rgba made[kMaxPaletteEntries];
    if (z == 1) made[0] = Rgba{0, 0, 0, 0};
    if (t > 0) SplitTranslucent(translucent, t, made + z);
    if (refined) {
        ProgressShare opaquePasses{&progress, 0.5, 0.25};
        Progress opaqueProgress = opaquePasses.Stage();
        if (o > 0 && RefinePalette(opaque.data(), n, built, o, refinePasses, opaqueProgress) == kRefineStopped) {
            return false;
        }
        ProgressShare translucentPasses{&progress, 0.75, 0.25};
        Progress translucentProgress = translucentPasses.Stage();
        if (t > 0 && RefineTranslucent(translucentColours.data(), translucentAlphas.data(),
                                       static_cast<int>(translucentAlphas.size()), made + z, t, refinePasses,
                                       translucentProgress) == kRefineStopped) {
            return false;
        }
        // Palettes that settled early still end the reports at 1.
        if (progress.Report(1.0)) return false;
    }
    for (int i = 0; i < o; ++i) made[z + t + i] = Rgba{built[i].red, built[i].green, built[i].blue, 255};
    std::copy(made, made + colors, palette);
    return true;
}

}  // namespace tintsort
