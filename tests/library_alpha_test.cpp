// SPDX-License-Identifier: MIT
// Pictures with alpha through the public header: the remap and both
// diffusions, the palettes, exact colours and refinement against plain
// versions written here from the header's words (Transparency, Palettes of
// pictures with alpha, Exact colours, Refinement), and the
// promises on generated pictures: transparent pixels to the 0,0,0,0 entry,
// opaque ones to opaque entries, no error across classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <tuple>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "build_speed.h"
#include "plain_palette_rules.h"
#include "tintsort.h"

namespace {

// Every check sends the same generated pixels down two paths that must end in equal results.
// ImageOf packs them into bytes for the library's calls, while the Plain functions work on the
// pixels directly. Alpha splits pixels and entries into three classes, and that split decides
// which entries a pixel may take, where its error may flow and how a palette is shared out. PlainD
// and PlainNearest serve both the plain remap and the plain refinement, and PlainPalette is the
// start of PlainRefined. The tests share no changing state: pictures and palettes are built anew
// from fixed seeds, and the plain rules use integers alone, so results are compared exactly.
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
    bool operator<(const Pixel& o) const {
        return std::tie(r, g, b, a) < std::tie(o.r, o.g, o.b, o.a);
    }
};

// Pixels lie row by row from the top, width x height of them, so the pixel at x, y is number y *
// width + x. The functions below rely on that size and order without checking it.
struct Picture {
    std::string name;
    int width;
    int height;
    std::vector<Pixel> pixels;
};

// Class 0 is alpha 0, class 1 is alpha 1 to 254 and class 2 is alpha 255. The numbers also serve
// as indexes into the hasClass arrays of the tests.
int ClassOf(int alpha) { return alpha == 0 ? 0 : alpha == 255 ? 2 : 1; }

// D: both composites' squared error, times 255 squared.
std::int64_t PlainD(const Pixel& p, const Pixel& q) {
    // Two opaque colours one level apart in one channel differ by 255 on black and by 255 on
    // white, so D is 2 x 255 x 255 = 130050. Opaque black against opaque white gives 6 x 65025
    // squared, about 25 thousand million, which is why the sum needs 64 bits.
    std::int64_t sum = 0;
    for (const auto& [cp, cq] : {std::pair{p.r, q.r}, std::pair{p.g, q.g}, std::pair{p.b, q.b}}) {
        const std::int64_t blackP = std::int64_t{cp} * p.a, blackQ = std::int64_t{cq} * q.a;
        // Alpha 0 makes both black products 0 and both white ones 65025, so two transparent pixels
        // are at distance 0 whatever their colours.
        const std::int64_t whiteP = blackP + 255 * (255 - p.a), whiteQ = blackQ + 255 * (255 - q.a);
        sum += (blackP - blackQ) * (blackP - blackQ) + (whiteP - whiteQ) * (whiteP - whiteQ);
    }
    return sum;
}

int PlainNearest(const std::vector<Pixel>& palette, const Pixel& colour, int pixelClass) {
    // Only entries of the pixel's own class compete when the palette has one. Otherwise all
    // entries do, so a palette without opaque entries still gives an opaque pixel its nearest
    // translucent or transparent one.
    const bool classPresent =
        std::any_of(palette.begin(), palette.end(), [&](const Pixel& e) { return ClassOf(e.a) == pixelClass; });
    std::size_t best = palette.size();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (classPresent && ClassOf(palette[i].a) != pixelClass) continue;
        // The <= lets a later entry win a tie: with equal entries at 3 and 9 the answer is 9. The
        // library has to break ties the same way for the indexes to match.
        if (best == palette.size() || PlainD(colour, palette[i]) <= PlainD(colour, palette[best])) best = i;
    }
    return static_cast<int>(best);
}

std::vector<std::uint8_t> PlainRemap(const Picture& picture, const std::vector<Pixel>& palette, tintsort_dither dither) {
    // Pixels are visited left to right and top to bottom, and shares go only to the right and to
    // the row below. All the error a pixel will get has therefore arrived by the time it is read.
    const int w = picture.width, h = picture.height;
    std::vector<std::uint8_t> out(picture.pixels.size());
    // The error each pixel has received, in 16ths, four channels.
    std::vector<std::array<int, 4>> received(out.size(), std::array<int, 4>{});
    auto at = [&](int x, int y) { return static_cast<std::size_t>(y * w + x); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel& source = picture.pixels[at(x, y)];
            const int pixelClass = ClassOf(source.a);
            // Transparent pixels take their entry directly under any dither. They neither use
            // received error nor pass any on.
            if (dither == TINTSORT_DITHER_NONE || pixelClass == 0) {
                out[at(x, y)] = static_cast<std::uint8_t>(PlainNearest(palette, source, pixelClass));
                continue;
            }
            // An opaque pixel diffuses colour alone, so its wanted alpha stays 255; a translucent
            // one diffuses alpha as a fourth channel.
            const int channels = pixelClass == 2 ? 3 : 4;
            int values[4] = {source.r, source.g, source.b, source.a};
            int wanted[4] = {source.r, source.g, source.b, source.a};
            const std::array<int, 4>& acc = received[at(x, y)];
            if (dither == TINTSORT_DITHER_DAMPED) {
                // The class: the neighbours left, right, above and below (the
                // pixel itself past the picture's edge) in every channel the
                // pixel diffuses. Smooth: left and right within SMOOTH;
                // grainy: not smooth, the five within GRAIN, and 4 x pixel
                // minus the four beyond CURVE in some channel; else busy.
                const Pixel* around[5] = {&picture.pixels[at(std::max(x - 1, 0), y)], &picture.pixels[at(std::min(x + 1, w - 1), y)],
                                          &picture.pixels[at(x, std::max(y - 1, 0))], &picture.pixels[at(x, std::min(y + 1, h - 1))],
                                          &source};
                // The three flags gather over the channels in different ways: smooth and within
                // must hold in every channel, while one channel is enough for curved.
                bool smooth = true, within = true, curved = false;
                for (int c = 0; c < channels; ++c) {
                    int v[5];
                    for (int i = 0; i < 5; ++i) v[i] = c == 0 ? around[i]->r : c == 1 ? around[i]->g : c == 2 ? around[i]->b : around[i]->a;
                    // Smoothness looks only at the left and right neighbours; v[0] and v[1] are
                    // those two, v[2] and v[3] the ones above and below, v[4] the pixel itself.
                    smooth = smooth && std::abs(v[0] - v[1]) <= TINTSORT_DAMPED_SMOOTH;
                    within = within && *std::max_element(v, v + 5) - *std::min_element(v, v + 5) <= TINTSORT_DAMPED_GRAIN;
                    curved = curved || std::abs(4 * v[4] - v[0] - v[1] - v[2] - v[3]) > TINTSORT_DAMPED_CURVE;
                }
                const bool grainy = !smooth && within && curved;
                // Smooth pixels get a quiet limit of 0, so they skip diffusion only when their
                // nearest entry is less than one unit of squared error away.
                const int q = smooth ? 0 : grainy ? TINTSORT_DAMPED_GRAIN_QUIET : TINTSORT_DAMPED_QUIET;
                const int knee = smooth ? TINTSORT_DAMPED_KNEE : grainy ? TINTSORT_DAMPED_GRAIN_KNEE : TINTSORT_DAMPED_BUSY_KNEE;
                const int own = PlainNearest(palette, source, pixelClass);
                // Dividing by 130050 turns D into squared levels for opaque colours: an entry 2
                // levels off in one channel gives 4. The division truncates, so anything short of
                // q + 1 still counts as within q.
                if (PlainD(source, palette[static_cast<std::size_t>(own)]) / 130050 <= q) {
                    out[at(x, y)] = static_cast<std::uint8_t>(own);
                    // A quiet pixel keeps its nearest entry and ends here, so the error it had
                    // received is dropped and its neighbours get nothing from it.
                    continue;
                }
                for (int c = 0; c < channels; ++c) {
                    const int a = acc[static_cast<std::size_t>(c)];
                    // The knee is in levels and the error in 16ths, hence the factor 16. The part
                    // of the error up to the knee passes in full, and the part beyond it is scaled
                    // by STRENGTH / 256.
                    const int k = std::clamp(a, -16 * knee, 16 * knee);
                    // The sum is in 256ths, and adding 128 before the shift rounds it. Within the
                    // knee this equals the plain diffusion: a = 24 gives (384 + 128) >> 8 = 2, the
                    // same as (24 + 8) >> 4. LIMIT then bounds the shift either way.
                    const int shift = std::clamp((16 * k + (a - k) * TINTSORT_DAMPED_STRENGTH + 128) >> 8, -TINTSORT_DAMPED_LIMIT,
                                                 TINTSORT_DAMPED_LIMIT);
                    wanted[c] = std::clamp(values[c] + shift, 0, 255);
                }
            } else {
                // Adding 8 before the shift rounds 16ths to the nearest level, with halves going
                // up: 24 becomes 2, -8 becomes 0 and -9 becomes -1. The shift has to round
                // negative sums downwards for this to hold.
                for (int c = 0; c < channels; ++c) wanted[c] = std::clamp(values[c] + ((acc[static_cast<std::size_t>(c)] + 8) >> 4), 0, 255);
            }
            // Diffused alpha stops short of 0 and 255, so the wanted colour stays translucent like
            // its pixel. At alpha 0 its colour would no longer count in D at all.
            if (pixelClass == 1) wanted[3] = std::clamp(wanted[3], 1, 254);
            const Pixel want{wanted[0], wanted[1], wanted[2], wanted[3]};
            const int index = PlainNearest(palette, want, pixelClass);
            out[at(x, y)] = static_cast<std::uint8_t>(index);
            const Pixel& e = palette[static_cast<std::size_t>(index)];
            const int entry[4] = {e.r, e.g, e.b, e.a};
            // Each row is a step in x, a step in y and a weight. The weights 7, 3, 5 and 1 add up
            // to 16, so errors are stored as whole 16ths and nothing is lost to division here.
            const int shares[4][3] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
            for (const auto& share : shares) {
                const int nx = x + share[0], ny = y + share[1];
                // A share that would leave the picture or enter a pixel of another class is
                // dropped, not handed to the other neighbours. Rows above are never reached, so
                // only the lower edge needs a test for ny.
                if (nx < 0 || nx >= w || ny >= h || ClassOf(picture.pixels[at(nx, ny)].a) != pixelClass) continue;
                // The error is taken from the wanted value after clamping, not from the source.
                // Wanted 100 with entry 90 adds 7 x 10 = 70 to the right neighbour, which plain
                // diffusion there reads as (70 + 8) >> 4 = 4 levels.
                for (int c = 0; c < channels; ++c) received[at(nx, ny)][static_cast<std::size_t>(c)] += share[2] * (wanted[c] - entry[c]);
            }
        }
    }
    return out;
}

// Boxes of one class: translucent ones over (r x a, g x a, b x a, 255 x a),
// opaque ones over (r x 255, g x 255, b x 255).
struct PlainBoxes {
    bool opaque;
    std::vector<std::vector<Pixel>> boxes;

    // Both forms are on one scale, since an opaque channel times 255 is the same product as
    // channel times alpha. That makes the scores of translucent and opaque boxes comparable.
    std::array<std::int64_t, 4> ValuesOf(const Pixel& p) const {
        if (opaque) return {255 * p.r, 255 * p.g, 255 * p.b, 0};
        return {p.r * p.a, p.g * p.a, p.b * p.a, 255 * p.a};
    }
    // The first value of the largest max - min, and that spread.
    std::size_t Widest(const std::vector<Pixel>& box, std::int64_t& spread) const {
        std::size_t best = 0;
        // Starting at -1 lets the first value win even when the box holds a single colour, which
        // then reports axis 0 and spread 0. The box must not be empty, as its first pixel seeds
        // the minimum.
        spread = -1;
        for (std::size_t v = 0; v < (opaque ? 3u : 4u); ++v) {
            std::int64_t low = ValuesOf(box[0])[v], high = low;
            for (const Pixel& p : box) {
                low = std::min(low, ValuesOf(p)[v]);
                high = std::max(high, ValuesOf(p)[v]);
            }
            // The strict comparison keeps the earlier axis on equal spreads.
            if (high - low > spread) spread = high - low, best = v;
        }
        return best;
    }
    // The largest n x s, and the first box that has it.
    std::int64_t Largest(std::size_t& chosen) const {
        // With no boxes the result is -1 and chosen is left as it was. A result of 0 means that no
        // box has two different values left to separate.
        std::int64_t bestScore = -1;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::int64_t spread;
            Widest(boxes[i], spread);
            const std::int64_t score = static_cast<std::int64_t>(boxes[i].size()) * spread;
            if (score > bestScore) bestScore = score, chosen = i;
        }
        return bestScore;
    }
    void Split() {
        std::size_t chosen = 0;
        Largest(chosen);
        std::int64_t spread;
        const std::size_t v = Widest(boxes[chosen], spread);
        std::int64_t sum = 0;
        for (const Pixel& p : boxes[chosen]) sum += ValuesOf(p)[v];
        // The mean is rounded down. In a box with some spread the smallest value is never above it
        // and the largest always is, so both halves get pixels: 10, 20 and 60 have mean 30 and
        // split into 10, 20 and 60. PlainTranslucentEntries calls this only on a side whose best
        // score is above 0, which keeps empty boxes from arising.
        const std::int64_t mean = sum / static_cast<std::int64_t>(boxes[chosen].size());
        std::vector<Pixel> low, high;
        for (const Pixel& p : boxes[chosen]) (ValuesOf(p)[v] <= mean ? low : high).push_back(p);
        boxes[chosen] = low;
        // The upper half goes right behind the lower one. Box order decides ties in Largest and
        // the order of the finished entries, so appending at the end would give another palette.
        boxes.insert(boxes.begin() + static_cast<std::ptrdiff_t>(chosen) + 1, high);
    }
};

// The translucent entries: the translucent boxes when both classes' boxes
// are split together into `rest`, translucent scores counting three times.
std::vector<Pixel> PlainTranslucentEntries(const std::vector<Pixel>& translucent, const std::vector<Pixel>& opaque,
                                           int rest) {
    // The translucent list must hold at least one pixel, since it becomes a box at once.
    // PlainPalette calls this function only in that case.
    PlainBoxes mine{false, {translucent}};
    PlainBoxes theirs{true, {}};
    if (!opaque.empty()) theirs.boxes.push_back(opaque);
    // With rest already used up by the starting boxes nothing is split, so translucent pixels get
    // one entry even when rest is 1 and opaque pixels exist too.
    while (static_cast<int>(mine.boxes.size() + theirs.boxes.size()) < rest) {
        std::size_t unused = 0;
        // A translucent box of 100 pixels with spread 2000 scores 3 x 200000 = 600000 and is split
        // before an opaque box of 500 pixels with spread 1000, which scores 500000.
        const std::int64_t translucentScore = 3 * mine.Largest(unused);
        const std::int64_t opaqueScore = theirs.boxes.empty() ? 0 : theirs.Largest(unused);
        if (translucentScore == 0 && opaqueScore == 0) break;
        // Equal scores go to the translucent side. The opaque boxes are split only to take their
        // part of the count; their colours are not used.
        if (translucentScore >= opaqueScore) {
            mine.Split();
        } else {
            theirs.Split();
        }
    }
    std::vector<Pixel> entries;
    for (const auto& box : mine.boxes) {
        std::int64_t alphas = 0, colours[3] = {};
        // Colour is averaged by weight of alpha and alpha by pixel count, both rounded down. Red
        // 200 at alpha 100 with red 100 at alpha 50 gives 25000 / 150 = 166 and alpha 75. The
        // divisor is above 0 because translucent alphas are at least 1.
        for (const Pixel& p : box) {
            alphas += p.a;
            colours[0] += p.r * p.a, colours[1] += p.g * p.a, colours[2] += p.b * p.a;
        }
        entries.push_back(Pixel{static_cast<int>(colours[0] / alphas), static_cast<int>(colours[1] / alphas),
                                static_cast<int>(colours[2] / alphas),
                                static_cast<int>(alphas / static_cast<std::int64_t>(box.size()))});
    }
    return entries;
}

// The returned image points into bytes and owns nothing, so the caller must keep that vector alive
// and unchanged for as long as the image is used. Rows are packed without padding.
tintsort_image ImageOf(const Picture& picture, std::vector<std::uint8_t>& bytes, bool bgra = false) {
    bytes.clear();
    for (const Pixel& p : picture.pixels) {
        const int first = bgra ? p.b : p.r, third = bgra ? p.r : p.b;
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(p.g),
                                   static_cast<std::uint8_t>(third), static_cast<std::uint8_t>(p.a)});
    }
    return tintsort_image{bytes.data(), picture.width, picture.height, 4 * std::ptrdiff_t{picture.width},
                          bgra ? TINTSORT_LAYOUT_BGRA_ALPHA : TINTSORT_LAYOUT_RGBA_ALPHA};
}

// Only the first count entries are read; the rest of the array is not part of the palette.
std::vector<Pixel> EntriesOf(const tintsort_palette& palette) {
    std::vector<Pixel> entries;
    for (int i = 0; i < palette.count; ++i) {
        entries.push_back(Pixel{palette.entries[i][0], palette.entries[i][1], palette.entries[i][2], palette.entries[i][3]});
    }
    return entries;
}

// The list must fit the palette's fixed array, as nothing here checks its length. Entries past the
// count stay zero.
tintsort_palette PaletteOf(const std::vector<Pixel>& entries) {
    tintsort_palette palette{};
    palette.count = static_cast<std::int32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Pixel& e = entries[i];
        palette.entries[i][0] = static_cast<std::uint8_t>(e.r), palette.entries[i][1] = static_cast<std::uint8_t>(e.g);
        palette.entries[i][2] = static_cast<std::uint8_t>(e.b), palette.entries[i][3] = static_cast<std::uint8_t>(e.a);
    }
    return palette;
}

// The generated pictures: the edge cases and icon-like ones.
Picture Generate(const std::string& name, int width, int height, const std::function<Pixel(int, int, std::mt19937&)>& at) {
    // The seed depends only on name length and width, so a picture is the same in every run:
    // "icon" at width 48 seeds with 4 x 7919 + 48 = 31724. Renaming or widening a picture changes
    // its random content.
    std::mt19937 random(static_cast<std::uint32_t>(name.size() * 7919 + static_cast<std::size_t>(width)));
    Picture picture{name, width, height, {}};
    for (int y = 0; y < height; ++y) {
        // The generator is passed on from pixel to pixel in row order, so a callback that draws
        // more or fewer numbers changes all the random values after it.
        for (int x = 0; x < width; ++x) picture.pixels.push_back(at(x, y, random));
    }
    return picture;
}

int Byte(std::mt19937& random) { return static_cast<int>(random() & 255); }

// A disc of colour over a soft shadow, anti-aliased, on transparent ground
// whose hidden colours are noise.
Pixel Icon(int x, int y, int size, std::mt19937& random) {
    // Size 48 puts the centre at 24, 24 with radius 16. Distances stay squared throughout, so the
    // shape needs no square root.
    const int cx = size / 2, cy = size / 2, radius = size / 3;
    const int dx = x - cx, dy = y - cy;
    const int distance2 = dx * dx + dy * dy;
    const int edge = radius * radius;
    if (distance2 <= edge - 2 * radius) return Pixel{200 - x, 40 + 3 * y % 200, 90 + x % 60, 255};
    if (distance2 <= edge + 2 * radius) {
        // Alpha falls across the rim as the squared distance grows. At size 48 the rim runs from
        // above 224 up to 288, and at 256 alpha is 255 x 32 / 64 = 127. The clamp keeps the
        // outermost rim at 1 instead of 0, so the whole rim is translucent.
        const int a = std::clamp(255 * (edge + 2 * radius - distance2) / (4 * radius), 1, 254);
        return Pixel{200 - x, 40 + 3 * y % 200, 90 + x % 60, a};
    }
    const int sx = x - cx - 3, sy = y - cy - 4;
    // The shadow is centred 3 to the right of the disc and 4 below it, and fades with squared
    // distance. At size 48 it ends where that distance reaches 616.
    const int shadow = std::max(0, 120 - (sx * sx + sy * sy - edge) / 3);
    if (shadow > 0) return Pixel{10, 10, 20, std::min(shadow, 254)};
    return Pixel{Byte(random), Byte(random), Byte(random), 0};
}

// The order matters: OpaquePicturesMapAsWithoutAlpha takes the second picture by its index and
// needs it to be the all opaque one. New pictures belong at the end.
std::vector<Picture> Pictures() {
    return {
        Generate("all transparent", 13, 7, [](int, int, std::mt19937& r) { return Pixel{Byte(r), Byte(r), Byte(r), 0}; }),
        Generate("all opaque", 19, 11, [](int, int, std::mt19937& r) { return Pixel{Byte(r), Byte(r), Byte(r), 255}; }),
        Generate("one translucent", 17, 9,
                 [](int x, int y, std::mt19937& r) { return Pixel{Byte(r), Byte(r), Byte(r), x == 5 && y == 4 ? 77 : 255}; }),
        Generate("alpha ramp", 256, 6, [](int x, int y, std::mt19937&) { return Pixel{x, 255 - x, 40 * y, x}; }),
        Generate("256 alphas", 16, 16,
                 [](int x, int y, std::mt19937& r) { return Pixel{Byte(r) & 0xF0, 128, Byte(r), 16 * y + x}; }),
        Generate("icon", 48, 48, [](int x, int y, std::mt19937& r) { return Icon(x, y, 48, r); }),
        Generate("sprite sheet", 96, 32, [](int x, int y, std::mt19937& r) { return Icon(x % 32, y, 32, r); }),
        Generate("mixed", 33, 21,
                 [](int, int, std::mt19937& r) {
                     // Alphas below 60 become 0 and those above 180 become 255, so all three
                     // classes lie side by side and many error shares meet a class border.
                     const int a = Byte(r);
                     return Pixel{Byte(r), Byte(r), Byte(r), a < 60 ? 0 : a > 180 ? 255 : a};
                 }),
        // Grain of up to 3 levels, translucent above and opaque below: damped
        // diffusion's grainy pixels, alpha among the channels above.
        Generate("grain", 40, 20,
                 [](int, int y, std::mt19937& r) {
                     // The remainder runs from 0 to 6, so n gives -3 to 3.
                     const auto n = [&r] { return Byte(r) % 7 - 3; };
                     return Pixel{100 + n(), 120 + n(), 160 + n(), y < 10 ? 150 + n() : 255};
                 }),
    };
}

std::vector<std::uint8_t> LibraryRemap(const Picture& picture, const tintsort_palette& palette, tintsort_dither dither,
                                       bool bgra = false) {
    std::vector<std::uint8_t> bytes;
    const tintsort_image image = ImageOf(picture, bytes, bgra);
    // An index the call left unwritten would still read 195 here, rather than a 0 that could pass
    // for a real answer.
    std::vector<std::uint8_t> indexes(picture.pixels.size(), 0xC3);
    // A fatal ASSERT can stand only in a function returning void, so a failed call is recorded
    // here and the buffer is still returned.
    EXPECT_EQ(tintsort_remap_palette(&image, &palette, dither, nullptr, indexes.data()), TINTSORT_OK);
    return indexes;
}

tintsort_palette LibraryPalette(const Picture& picture, tintsort_method method, int colours, bool bgra = false) {
    std::vector<std::uint8_t> bytes;
    const tintsort_image image = ImageOf(picture, bytes, bgra);
    tintsort_palette palette{};
    EXPECT_EQ(tintsort_quantize_palette(&image, 1, method, colours, nullptr, &palette), TINTSORT_OK);
    return palette;
}

// ColoursUnderAlphaZeroChangeNothing matches its saved results to this array by position.
constexpr tintsort_dither kDithers[] = {TINTSORT_DITHER_NONE, TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED};

// Palettes that miss one class or another, beside the pictures' own.
std::vector<std::vector<Pixel>> TestPalettes() {
    std::mt19937 random(5);
    std::vector<Pixel> mixed, noOpaque, onlyOpaque;
    for (int i = 0; i < 40; ++i) {
        // The test for 5 comes first, so 0, 15 and 30 are transparent although 3 divides them too.
        // The 40 entries come to 8 transparent, 11 opaque and 21 translucent ones.
        const int a = i % 5 == 0 ? 0 : i % 3 == 0 ? 255 : 1 + Byte(random) % 254;
        mixed.push_back(Pixel{Byte(random), Byte(random), Byte(random), a});
        noOpaque.push_back(Pixel{Byte(random), Byte(random), Byte(random), 1 + Byte(random) % 254});
        onlyOpaque.push_back(Pixel{Byte(random), Byte(random), Byte(random), 255});
    }
    // Many translucent entries, some equal and some of equal alpha, so that
    // the search outwards along its axis meets ties it must not pass over.
    std::vector<Pixel> manyTranslucent;
    for (int i = 0; i < 120; ++i) {
        // The step 37 shares no factor with 254, so the 120 rounds give 120 different alphas
        // between 1 and 254, in scattered order. Equal alphas come only from the two extra pushes
        // below.
        const int a = 1 + (i * 37) % 254;
        manyTranslucent.push_back(Pixel{Byte(random), (i * 11) & 255, 255 - a, a});
        if (i % 7 == 0) manyTranslucent.push_back(manyTranslucent.back());
        if (i % 5 == 0) manyTranslucent.push_back(Pixel{Byte(random), Byte(random), Byte(random), a});
    }
    manyTranslucent.push_back(Pixel{0, 0, 0, 0});
    manyTranslucent.push_back(Pixel{128, 128, 128, 255});
    // The palette with the single entry 9,9,9,0 forces pixels of all classes onto index 0 and has
    // a transparent entry whose colour is not zero.
    return {mixed, noOpaque, onlyOpaque, {Pixel{9, 9, 9, 0}}, manyTranslucent};
}

TEST(LibraryAlpha, RemapAndBothDiffusionsAreThePlainRule) {
    for (const Picture& picture : Pictures()) {
        std::vector<std::vector<Pixel>> palettes = TestPalettes();
        // The sixth palette is the picture's own, so entries close to the pixels are tried as well
        // as random ones.
        palettes.push_back(EntriesOf(LibraryPalette(picture, TINTSORT_METHOD_BOX_SPLIT, 16)));
        for (std::size_t p = 0; p < palettes.size(); ++p) {
            for (const tintsort_dither dither : kDithers) {
                SCOPED_TRACE(picture.name + ", palette " + std::to_string(p) + ", dither " + std::to_string(dither));
                const std::vector<std::uint8_t> expected = PlainRemap(picture, palettes[p], dither);
                EXPECT_TRUE(expected == LibraryRemap(picture, PaletteOf(palettes[p]), dither));
                // The same picture with red and blue swapped in memory must give the same indexes.
                EXPECT_TRUE(expected == LibraryRemap(picture, PaletteOf(palettes[p]), dither, true));
            }
        }
    }
}

TEST(LibraryAlpha, LargePictureThroughTheGridIsThePlainRule) {
    // Past 2^20 pixels the opaque entries are looked up through the grid.
    const Picture picture = Generate("large", 1100, 1000, [](int x, int y, std::mt19937& r) {
        // Whole 100 x 100 tiles are transparent, and elsewhere each column divisible by 97 is
        // translucent at alpha 100. Opaque lookups and error flow are thus broken up across the
        // picture. The 1100 x 1000 pixels are 1,100,000, just past 2^20 = 1,048,576.
        return Pixel{Byte(r), (x + y) & 255, x & 255, (x / 100 + y / 100) % 7 == 0 ? 0 : x % 97 == 0 ? 100 : 255};
    });
    std::vector<Pixel> palette;
    for (int i = 0; i < 200; ++i) palette.push_back(Pixel{(i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 255});
    palette.push_back(Pixel{0, 0, 0, 0});
    palette.push_back(Pixel{50, 60, 70, 100});
    // Slow builds take the diffused remap alone, which looks every pixel up
    // too, and hold its first rows to the plain rule: error flows only right
    // and down, so the plain remap of those rows alone is theirs. The grid
    // is given up at row 64 here, so they hold both searches and the handover.
    std::vector<tintsort_dither> dithers{TINTSORT_DITHER_FLOYD_STEINBERG};
    if (!kSlowBuild) dithers.push_back(TINTSORT_DITHER_NONE);
    const int rows = kSlowBuild ? 128 : picture.height;
    const auto checked = static_cast<std::size_t>(rows * picture.width);
    const Picture top{picture.name, picture.width, rows,
                      std::vector<Pixel>(picture.pixels.begin(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(checked))};
    for (const tintsort_dither dither : dithers) {
        std::vector<std::uint8_t> got = LibraryRemap(picture, PaletteOf(palette), dither);
        // Indexes are stored row by row, so cutting the vector short leaves exactly the top rows.
        got.resize(checked);
        EXPECT_TRUE(PlainRemap(top, palette, dither) == got) << dither;
    }
}

// The header's allocation and split, the opaque entries from the method's
// own call on the opaque pixels.
std::vector<Pixel> PlainPalette(const Picture& picture, tintsort_method method, int n) {
    // The entries come out in a fixed order: transparent first, then translucent, then opaque. The
    // comparison with the library is by position, so that order is part of the rule.
    std::vector<Pixel> opaque, translucent;
    bool transparent = false;
    for (const Pixel& p : picture.pixels) {
        if (p.a == 0) transparent = true;
        (p.a == 255 ? opaque : translucent).push_back(p);
    }
    // The loop above puts transparent pixels among the translucent ones, and they must be gone
    // before the boxes are built.
    translucent.erase(std::remove_if(translucent.begin(), translucent.end(), [](const Pixel& p) { return p.a == 0; }),
                      translucent.end());
    const int z = transparent ? 1 : 0;
    const auto o64 = static_cast<std::int64_t>(opaque.size());
    std::vector<Pixel> entries;
    if (z == 1) entries.push_back(Pixel{0, 0, 0, 0});
    if (!translucent.empty()) {
        for (const Pixel& e : PlainTranslucentEntries(translucent, opaque, n - z)) entries.push_back(e);
    }
    // The opaque class gets whatever is left. When the translucent boxes run out of spread early
    // their unused places come here, and with n = 2 and all three classes present nothing is left.
    const int o = n - static_cast<int>(entries.size());
    if (opaque.empty() || o == 1) {
        std::int64_t sums[3] = {};
        for (const Pixel& p : opaque) sums[0] += p.r, sums[1] += p.g, sums[2] += p.b;
        // Without opaque pixels the divisor becomes 1 and the sums are 0, so the spare places fill
        // with opaque black. An all transparent picture at n = 16 gives 0,0,0,0 and then fifteen
        // entries of 0,0,0,255.
        const auto count = std::max<std::int64_t>(1, o64);
        for (int i = 0; i < o; ++i) {
            entries.push_back(Pixel{static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count),
                                    static_cast<int>(sums[2] / count), 255});
        }
    } else if (o > 1) {
        std::vector<std::uint8_t> rgb;
        // The opaque pixels are laid out as one row of three-byte colours, in picture order.
        for (const Pixel& p : opaque) {
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g), static_cast<std::uint8_t>(p.b)});
        }
        const tintsort_image image{rgb.data(), static_cast<int>(opaque.size()), 1, static_cast<std::ptrdiff_t>(rgb.size()),
                                   TINTSORT_LAYOUT_RGB};
        tintsort_palette built{};
        EXPECT_EQ(tintsort_quantize_palette(&image, 1, method, o, nullptr, &built), TINTSORT_OK);
        for (const Pixel& e : EntriesOf(built)) entries.push_back(e);
    }
    return entries;
}

TEST(LibraryAlpha, PalettesAreThePlainRule) {
    for (const Picture& picture : Pictures()) {
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            // The count 2 is too small for one entry per class, while 256 is more than some
            // pictures can use. Both ends of the sharing out are covered.
            for (const int n : {2, 3, 4, 7, 16, 256}) {
                SCOPED_TRACE(picture.name + ", method " + std::to_string(method) + ", " + std::to_string(n));
                const std::vector<Pixel> got = EntriesOf(LibraryPalette(picture, method, n));
                EXPECT_TRUE(got == PlainPalette(picture, method, n));
                EXPECT_TRUE(got == EntriesOf(LibraryPalette(picture, method, n, true)));
            }
        }
    }
}

TEST(LibraryAlpha, EveryClassKeepsItsOwnEntries) {
    for (const Picture& picture : Pictures()) {
        bool hasClass[3] = {};
        for (const Pixel& p : picture.pixels) hasClass[ClassOf(p.a)] = true;
        // The counts start at 3 because fewer entries cannot serve three classes at once.
        for (const int n : {3, 16, 256}) {
            const tintsort_palette palette = LibraryPalette(picture, TINTSORT_METHOD_BOX_SPLIT, n);
            const std::vector<Pixel> entries = EntriesOf(palette);
            // The 0,0,0,0 entry is entry 0, and there only when some pixel is transparent.
            const auto transparentEntries = std::count_if(entries.begin(), entries.end(), [](const Pixel& e) { return e.a == 0; });
            EXPECT_EQ(transparentEntries, hasClass[0] ? 1 : 0) << picture.name;
            if (hasClass[0]) {
                EXPECT_TRUE(entries[0] == (Pixel{0, 0, 0, 0})) << picture.name;
            }
            for (const tintsort_dither dither : kDithers) {
                const std::vector<std::uint8_t> indexes = LibraryRemap(picture, palette, dither);
                for (std::size_t i = 0; i < indexes.size(); ++i) {
                    const int pixelClass = ClassOf(picture.pixels[i].a);
                    const int entryClass = ClassOf(entries[indexes[i]].a);
                    // This stops at the first wrong pixel, since one misplaced class could
                    // otherwise report every pixel after it.
                    ASSERT_EQ(entryClass, pixelClass) << picture.name << " pixel " << i << " dither " << dither << " n " << n;
                }
            }
        }
    }
}

TEST(LibraryAlpha, ColoursUnderAlphaZeroChangeNothing) {
    // No error leaves a transparent pixel, and its hidden colour joins no box.
    for (Picture picture : Pictures()) {
        const tintsort_palette palette = LibraryPalette(picture, TINTSORT_METHOD_BOX_SPLIT, 16);
        std::vector<std::vector<std::uint8_t>> before;
        for (const tintsort_dither dither : kDithers) before.push_back(LibraryRemap(picture, palette, dither));
        for (Pixel& p : picture.pixels) {
            // The new red always differs from the old one, because 255 - r never equals r for a
            // whole number. The loop's picture is a copy, so changing it in place is fine.
            if (p.a == 0) p = Pixel{255 - p.r, 255, 0, 0};
        }
        const tintsort_palette after = LibraryPalette(picture, TINTSORT_METHOD_BOX_SPLIT, 16);
        EXPECT_TRUE(EntriesOf(after) == EntriesOf(palette)) << picture.name;
        for (std::size_t d = 0; d < std::size(kDithers); ++d) {
            // The remap uses the palette built before the change, so a difference here can come
            // only from the changed pixels.
            EXPECT_TRUE(before[d] == LibraryRemap(picture, palette, kDithers[d])) << picture.name << " " << d;
        }
    }
}

TEST(LibraryAlpha, OpaquePicturesMapAsWithoutAlpha) {
    // An alpha layout whose pixels are all opaque, and an opaque palette,
    // give the bytes of the RGBA layout that ignores the fourth byte.
    const Picture picture = Pictures()[1];
    std::vector<std::uint8_t> bytes;
    tintsort_image image = ImageOf(picture, bytes);
    // Only the layout label changes; both calls read the same bytes, with 255 in every fourth
    // place.
    image.layout = TINTSORT_LAYOUT_RGBA;
    tintsort_palette ignored{};
    ASSERT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_NETWORK, 12, nullptr, &ignored), TINTSORT_OK);
    const tintsort_palette withAlpha = LibraryPalette(picture, TINTSORT_METHOD_NETWORK, 12);
    EXPECT_TRUE(EntriesOf(ignored) == EntriesOf(withAlpha));
    for (const tintsort_dither dither : kDithers) {
        std::vector<std::uint8_t> indexes(picture.pixels.size());
        ASSERT_EQ(tintsort_remap_palette(&image, &ignored, dither, nullptr, indexes.data()), TINTSORT_OK);
        EXPECT_TRUE(indexes == LibraryRemap(picture, ignored, dither)) << dither;
    }
}

// Exact colours with alpha: colour and alpha apart, alpha 0 one colour,
// 0,0,0,0 first.
std::optional<std::vector<Pixel>> PlainExact(const Picture& picture, int n) {
    // Colours are kept in the order they first appear, which is also the order of the entries.
    std::vector<Pixel> seen;
    bool transparent = false;
    for (const Pixel& p : picture.pixels) {
        if (p.a == 0) {
            transparent = true;
        } else if (std::find(seen.begin(), seen.end(), p) == seen.end()) {
            seen.push_back(p);
        }
    }
    if (transparent) seen.insert(seen.begin(), Pixel{0, 0, 0, 0});
    // The transparent entry counts towards n. The answer is either the full list or nothing, so a
    // caller never sees a list cut short.
    if (static_cast<int>(seen.size()) > n) return std::nullopt;
    return seen;
}

// Refinement's passes over translucent pixels and entries by D.
void PlainRefineTranslucent(const std::vector<Pixel>& pixels, std::vector<Pixel>& entries, int passes) {
    // With pixels present there must also be at least one entry, all of them translucent, because
    // the nearest one is looked up at once.
    if (pixels.empty()) return;
    for (int pass = 1; pass <= passes; ++pass) {
        const std::size_t count = entries.size();
        std::vector<std::int64_t> alphaSum(count), colourSum(3 * count), chosen(count);
        std::vector<std::int64_t> d(pixels.size());
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            const auto j = static_cast<std::size_t>(PlainNearest(entries, p, 1));
            d[i] = PlainD(p, entries[j]);
            alphaSum[j] += p.a;
            colourSum[3 * j] += p.r * p.a, colourSum[3 * j + 1] += p.g * p.a, colourSum[3 * j + 2] += p.b * p.a;
            ++chosen[j];
            // Pixels their entry already matches exactly are no use as seeds and are left out.
            if (d[i] > 0) order.push_back(i);
        }
        // The farthest pixels come first. The sort has to be stable, so that pixels equally far
        // away keep their picture order and the seeds come out the same every time.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] > d[b]; });
        std::vector<Pixel> seeds;
        std::set<Pixel> taken;
        for (const std::size_t i : order) {
            // A colour is offered only once, so two unused entries cannot be given the same seed
            // in one pass.
            if (taken.insert(pixels[i]).second) seeds.push_back(pixels[i]);
        }
        std::vector<Pixel> next = entries;
        std::size_t seed = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const std::int64_t c = chosen[j];
            if (c == 0) {
                // An entry no pixel chose takes the next farthest colour. When the seeds run out
                // it keeps its old value.
                if (seed < seeds.size()) next[j] = seeds[seed++];
                continue;
            }
            // This is the mean alpha rounded to nearest, halves up: alphas 2 and 3 give (10 + 2) /
            // 4 = 3. A mean of values from 1 to 254 stays in that range, so the entry remains
            // translucent and a is never 0 as a divisor.
            const std::int64_t a = (2 * alphaSum[j] + c) / (2 * c);
            int channel[3];
            for (std::size_t k = 0; k < 3; ++k) {
                // The cap is needed because the rounded alpha can be below the true mean. Red 255
                // at alphas 1, 1 and 2 gives a = 1 and a red sum of 1020, so the division yields
                // 2043 / 6 = 340.
                channel[k] = static_cast<int>(std::min<std::int64_t>(255, (2 * colourSum[3 * j + k] + c * a) / (2 * c * a)));
            }
            next[j] = Pixel{channel[0], channel[1], channel[2], static_cast<int>(a)};
        }
        // A pass that changes nothing would repeat itself for ever, so stopping early gives the
        // same entries as running the remaining passes.
        const bool changed = next != entries;
        entries = next;
        if (!changed) return;
    }
}

// The palette as without the options, then each class refined apart.
std::vector<Pixel> PlainRefined(const Picture& picture, tintsort_method method, int n, int passes) {
    std::vector<Pixel> entries = PlainPalette(picture, method, n);
    std::vector<Rgb> opaquePixels, opaqueEntries;
    std::vector<Pixel> translucentPixels, translucentEntries;
    for (const Pixel& p : picture.pixels) {
        if (p.a == 255) opaquePixels.push_back(Rgb{static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g), static_cast<unsigned char>(p.b)});
        if (ClassOf(p.a) == 1) translucentPixels.push_back(p);
    }
    for (const Pixel& e : entries) {
        if (e.a == 255) opaqueEntries.push_back(Rgb{static_cast<unsigned char>(e.r), static_cast<unsigned char>(e.g), static_cast<unsigned char>(e.b)});
        if (ClassOf(e.a) == 1) translucentEntries.push_back(e);
    }
    PlainRefine(opaquePixels, opaqueEntries, passes);
    PlainRefineTranslucent(translucentPixels, translucentEntries, passes);
    std::size_t o = 0, t = 0;
    // Refined entries go back into the places their class held before, so the palette's order is
    // kept. The counters o and t walk the two lists in the order they were gathered. The 0,0,0,0
    // entry is in neither list and stays as it is.
    for (Pixel& e : entries) {
        if (e.a == 255) e = Pixel{opaqueEntries[o].red, opaqueEntries[o].green, opaqueEntries[o].blue, 255}, ++o;
        if (ClassOf(e.a) == 1) e = translucentEntries[t++];
    }
    return entries;
}

tintsort_palette LibraryPaletteWith(const Picture& picture, tintsort_method method, int colours, int exact, int passes) {
    std::vector<std::uint8_t> bytes;
    const tintsort_image image = ImageOf(picture, bytes);
    tintsort_options options;
    // The options are initialised first and then changed, so fields not named here keep the
    // library's defaults.
    tintsort_options_init(&options);
    options.exact_colors = exact;
    options.refine_passes = passes;
    tintsort_palette palette{};
    EXPECT_EQ(tintsort_quantize_palette(&image, 1, method, colours, &options, &palette), TINTSORT_OK);
    return palette;
}

// Pictures of few colours beside the others: exact at one count, not at the next.
std::vector<Picture> FewColourPictures() {
    std::vector<Picture> pictures = Pictures();
    pictures.push_back(Generate("few colours", 23, 19, [](int x, int y, std::mt19937& r) {
        const int k = (x * 7 + y * 3) % 15;
        // The values 1 to 14 give fourteen distinct colours, opaque below 6 and translucent from
        // there on, and 0 gives transparent pixels with noisy hidden colours. That makes 15
        // colours in all.
        return k == 0 ? Pixel{Byte(r), Byte(r), 9, 0} : Pixel{17 * k, 255 - 9 * k, 3 * k, k < 6 ? 255 : 17 * k};
    }));
    return pictures;
}

TEST(LibraryAlpha, ExactColoursAreThePlainRule) {
    for (const Picture& picture : FewColourPictures()) {
        // The neighbouring counts straddle two limits. "few colours" needs 15 entries, so 14 falls
        // back to the normal palette and 15 is exact; "256 alphas" has one transparent and 255
        // other colours, so 255 falls back and 256 is exact.
        for (const int n : {2, 14, 15, 16, 255, 256}) {
            SCOPED_TRACE(picture.name + ", " + std::to_string(n));
            const std::optional<std::vector<Pixel>> exact = PlainExact(picture, n);
            const tintsort_palette palette = LibraryPaletteWith(picture, TINTSORT_METHOD_BOX_SPLIT, n, 1, 0);
            EXPECT_TRUE(EntriesOf(palette) == (exact ? *exact : PlainPalette(picture, TINTSORT_METHOD_BOX_SPLIT, n)));
            if (!exact) continue;
            // Every pixel keeps its colour, alpha 0 its class, whatever the dither.
            for (const tintsort_dither dither : kDithers) {
                const std::vector<std::uint8_t> indexes = LibraryRemap(picture, palette, dither);
                for (std::size_t i = 0; i < indexes.size(); ++i) {
                    const Pixel& p = picture.pixels[i];
                    // An exact entry leaves an error of 0, so diffusion has nothing to pass on and
                    // cannot move a pixel to another colour.
                    ASSERT_TRUE(EntriesOf(palette)[indexes[i]] == (p.a == 0 ? Pixel{0, 0, 0, 0} : p)) << i << " " << dither;
                }
            }
        }
    }
}

TEST(LibraryAlpha, RefinedPalettesAreThePlainRule) {
    for (const Picture& picture : FewColourPictures()) {
        for (const tintsort_method method : {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK}) {
            // Slow builds leave out the longest cases.
            std::vector<std::pair<int, int>> cases{{3, 64}, {7, 1}, {16, 2}};
            if (!kSlowBuild) cases.insert(cases.end(), {{16, 64}, {256, 3}});
            for (const auto& [n, passes] : cases) {
                SCOPED_TRACE(picture.name + ", method " + std::to_string(method) + ", " + std::to_string(n) + ", " +
                             std::to_string(passes) + " passes");
                const tintsort_palette palette = LibraryPaletteWith(picture, method, n, 0, passes);
                // Refinement starts from the palette built without options, so a fault in
                // PlainPalette's rule would show here as well as in PalettesAreThePlainRule.
                EXPECT_TRUE(EntriesOf(palette) == PlainRefined(picture, method, n, passes));
                // The classes' promises: 0,0,0,0 first when needed, each pixel in its
                // class (3 entries or more give every class one).
                bool hasClass[3] = {};
                for (const Pixel& p : picture.pixels) hasClass[ClassOf(p.a)] = true;
                const std::vector<Pixel> entries = EntriesOf(palette);
                if (hasClass[0]) {
                    EXPECT_TRUE(entries[0] == (Pixel{0, 0, 0, 0}));
                }
                // Refined entries must still serve their own class, so the remap runs on the
                // refined palette and not on the one it started from.
                const std::vector<std::uint8_t> indexes = LibraryRemap(picture, palette, TINTSORT_DITHER_DAMPED);
                for (std::size_t i = 0; i < indexes.size(); ++i) {
                    ASSERT_EQ(ClassOf(entries[indexes[i]].a), ClassOf(picture.pixels[i].a)) << i;
                }
            }
        }
    }
}

}  // namespace
