// SPDX-License-Identifier: MIT
#include "alpha_quantize.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "alpha_refine.h"
#include "neuquant/network_quantize.h"
#include "octquant/box_split_quantize.h"
#include "refine/refine.h"

namespace tintsort {

namespace {

// Translucent boxes' scores count three times over opaque ones in sharing
// the entries: on Oxygen icons of four sizes, fades and sprite sheets,
// refined, weights of 1, 2, 3, 4 and 6 gave 54.2, 54.4, 54.4, 54.3 and 54.2 dB
// of composite PSNR with damped diffusion, the PNGs 1 % smaller at each step.
constexpr std::int64_t kTranslucentWeight = 3;

// The values of pixels in the split: a translucent pixel's are r x a, g x a,
// b x a and 255 x a, an opaque pixel's r x 255, g x 255 and b x 255.
std::int32_t ValueOf(const Rgba& p, std::size_t v) {
    return (v == 0 ? p.red : v == 1 ? p.green : v == 2 ? p.blue : 255) * std::int32_t{p.alpha};
}
std::int32_t ValueOf(const Rgb& p, std::size_t v) { return 255 * (v == 0 ? p.red : v == 1 ? p.green : p.blue); }
template <typename P>
constexpr std::size_t kValues = sizeof(P) == sizeof(Rgba) ? 4 : 3;

// Boxes of pixels split by the largest n x s (see tintsort.h).
template <typename P>
class Boxes {
public:
    struct Box {
        P* begin;
        P* end;
        std::int64_t score;  // n x s
        std::size_t value;   // the first of the widest values
    };

    explicit Boxes(std::vector<P>& pixels) : boxes{Measured(pixels.data(), pixels.data() + pixels.size())} {}

    int Size() const { return static_cast<int>(boxes.size()); }
    // The largest score; 0 when no box holds two colours.
    std::int64_t Largest() const { return std::max_element(boxes.begin(), boxes.end(), Lower)->score; }
    // Splits the first box of the largest score, which must be above 0.
    void Split() {
        const auto chosen = std::max_element(boxes.begin(), boxes.end(), Lower);
        const Box box = *chosen;
        std::int64_t sum = 0;
        for (const P* p = box.begin; p != box.end; ++p) sum += ValueOf(*p, box.value);
        const std::int64_t mean = sum / (box.end - box.begin);
        P* middle = std::partition(box.begin, box.end, [&](const P& p) { return ValueOf(p, box.value) <= mean; });
        *chosen = Measured(box.begin, middle);
        boxes.insert(chosen + 1, Measured(middle, box.end));
    }
    const std::vector<Box>& All() const { return boxes; }

private:
    static bool Lower(const Box& a, const Box& b) { return a.score < b.score; }

    static Box Measured(P* begin, P* end) {
        std::int32_t low[4], high[4];
        for (std::size_t v = 0; v < kValues<P>; ++v) low[v] = high[v] = ValueOf(*begin, v);
        for (const P* p = begin; p != end; ++p) {
            for (std::size_t v = 0; v < kValues<P>; ++v) {
                low[v] = std::min(low[v], ValueOf(*p, v));
                high[v] = std::max(high[v], ValueOf(*p, v));
            }
        }
        std::size_t widest = 0;
        for (std::size_t v = 1; v < kValues<P>; ++v) {
            if (high[v] - low[v] > high[widest] - low[widest]) widest = v;
        }
        return Box{begin, end, std::int64_t{end - begin} * (high[widest] - low[widest]), widest};
    }

    std::vector<Box> boxes;
};

Rgba EntryOf(const Boxes<Rgba>::Box& box) {
    std::int64_t sums[4] = {};
    for (const Rgba* p = box.begin; p != box.end; ++p) {
        for (std::size_t v = 0; v < 4; ++v) sums[v] += ValueOf(*p, v);
    }
    // sums[3] is 255 x the sum of the alphas A.
    const std::int64_t alphas = sums[3] / 255;
    return Rgba{static_cast<unsigned char>(sums[0] / alphas), static_cast<unsigned char>(sums[1] / alphas),
                static_cast<unsigned char>(sums[2] / alphas), static_cast<unsigned char>(alphas / (box.end - box.begin))};
}

// The entries of the translucent boxes (their number returned) when the
// boxes of `count` translucent pixels and of the opaque ones are split
// together into `rest`, the box of the largest score of either class first
// (translucent ones on ties), while some box holds two colours.
int SplitTogether(const Rgb* colours, const unsigned char* alphas, int count, const std::vector<Rgb>& opaque, int rest,
                  Rgba* entries) {
    std::vector<Rgba> translucent(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < translucent.size(); ++i) {
        translucent[i] = Rgba{colours[i].red, colours[i].green, colours[i].blue, alphas[i]};
    }
    Boxes<Rgba> boxes(translucent);
    std::vector<Rgb> copy = opaque;
    std::optional<Boxes<Rgb>> opaqueBoxes;
    if (!copy.empty()) opaqueBoxes.emplace(copy);
    while (boxes.Size() + (opaqueBoxes ? opaqueBoxes->Size() : 0) < rest) {
        const std::int64_t mine = kTranslucentWeight * boxes.Largest();
        const std::int64_t theirs = opaqueBoxes ? opaqueBoxes->Largest() : 0;
        if (mine == 0 && theirs == 0) break;
        if (mine >= theirs) {
            boxes.Split();
        } else {
            opaqueBoxes->Split();
        }
    }
    for (int i = 0; i < boxes.Size(); ++i) entries[i] = EntryOf(boxes.All()[static_cast<std::size_t>(i)]);
    return boxes.Size();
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
    // Each class's vectors at their counted sizes: 4 bytes a pixel at most,
    // where grown by doubling they could take 8 (and 16 while they moved).
    const auto opaqueCount = std::count(alphas, alphas + count, 255);
    const auto translucentCount = static_cast<int>(count - opaqueCount - std::count(alphas, alphas + count, 0));
    std::vector<Rgb> opaque;
    std::vector<Rgb> translucentColours;
    std::vector<unsigned char> translucentAlphas;
    opaque.reserve(static_cast<std::size_t>(opaqueCount));
    translucentColours.reserve(static_cast<std::size_t>(translucentCount));
    translucentAlphas.reserve(static_cast<std::size_t>(translucentCount));
    bool transparent = false;
    for (int i = 0; i < count; ++i) {
        const Rgb& c = colours[i];
        const int a = alphas[i];
        if (a == 255) {
            opaque.push_back(c);
        } else if (a == 0) {
            transparent = true;
        } else {
            translucentColours.push_back(c);
            translucentAlphas.push_back(alphas[i]);
        }
    }
    const int z = transparent ? 1 : 0;
    const int rest = colors - z;
    Rgba made[kMaxPaletteEntries];
    if (z == 1) made[0] = Rgba{0, 0, 0, 0};
    const int t = translucentCount == 0 ? 0
                                        : SplitTogether(translucentColours.data(), translucentAlphas.data(),
                                                        translucentCount, opaque, rest, made + z);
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
    if (refined) {
        ProgressShare opaquePasses{&progress, 0.5, 0.25};
        Progress opaqueProgress = opaquePasses.Stage();
        if (o > 0 && RefinePalette(opaque.data(), n, built, o, refinePasses, opaqueProgress) == kRefineStopped) {
            return false;
        }
        ProgressShare translucentPasses{&progress, 0.75, 0.25};
        Progress translucentProgress = translucentPasses.Stage();
        if (t > 0 && RefineTranslucent(translucentColours.data(), translucentAlphas.data(), translucentCount, made + z, t,
                                       refinePasses, translucentProgress) == kRefineStopped) {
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
