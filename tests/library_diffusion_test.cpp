// SPDX-License-Identifier: MIT
// tintsort_remap with Floyd-Steinberg and damped diffusion against the rules
// as the header states them, written out one pixel at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "library_support.h"

namespace {

// Rows top to bottom, each left to right; per channel the error diffused into
// a pixel in 16ths; wanted = clamp(source + ((error + 8) >> 4)); the nearest
// entry by squared distance, ties to the highest index; 7/16 of e = wanted -
// entry to the right, 3 below left, 5 below, 1 below right, none outside.
// Damped: with the source neighbours left, right, above and below (the pixel
// itself past the picture's edge), a pixel is smooth when left and right
// differ by at most TINTSORT_DAMPED_SMOOTH in every channel (q = 0, K =
// TINTSORT_DAMPED_KNEE); grainy when not smooth, the five within
// TINTSORT_DAMPED_GRAIN of each other in every channel and 4 x pixel minus
// the four more than TINTSORT_DAMPED_CURVE from 0 in some channel (q =
// TINTSORT_DAMPED_GRAIN_QUIET, K = TINTSORT_DAMPED_GRAIN_KNEE); else busy (q
// = TINTSORT_DAMPED_QUIET, K = TINTSORT_DAMPED_BUSY_KNEE). A pixel whose own
// nearest entry lies within q (squared) is that entry and sends nothing;
// otherwise, with k the error clamped to +-16 x K, wanted = clamp(source +
// clamp((16k + (error - k) x TINTSORT_DAMPED_STRENGTH + 128) >> 8,
// +-TINTSORT_DAMPED_LIMIT)).
int Distance(const Rgb& entry, const int colour[3]) {
    const int e[3] = {entry.red, entry.green, entry.blue};
    int distance = 0;
    for (int c = 0; c < 3; ++c) distance += (colour[c] - e[c]) * (colour[c] - e[c]);
    return distance;
}

int NearestIndex(const std::vector<Rgb>& palette, const int colour[3]) {
    std::size_t best = 0;
    int bestDistance = 1 << 30;
    for (std::size_t e = 0; e < palette.size(); ++e) {
        if (const int distance = Distance(palette[e], colour); distance <= bestDistance) best = e, bestDistance = distance;
    }
    return static_cast<int>(best);
}

Bytes DiffusedIndexes(const std::vector<Rgb>& pixels, int width, int height, const std::vector<Rgb>& palette,
                      tintsort_dither dither) {
    const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
    std::vector<int> error(3 * pixels.size(), 0);
    auto spread = [&](int x, int y, int c, int amount) {
        if (x >= 0 && x < width && y < height) error[3 * at(x, y) + static_cast<std::size_t>(c)] += amount;
    };
    auto error_at = [&](int x, int y, int c) { return error[3 * at(x, y) + static_cast<std::size_t>(c)]; };
    Bytes indexes(pixels.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& p = pixels[at(x, y)];
            const int source[3] = {p.red, p.green, p.blue};
            const bool damped = dither == TINTSORT_DITHER_DAMPED;
            const Rgb* around[4] = {&pixels[at(std::max(x - 1, 0), y)], &pixels[at(std::min(x + 1, width - 1), y)],
                                    &pixels[at(x, std::max(y - 1, 0))], &pixels[at(x, std::min(y + 1, height - 1))]};
            bool smooth = true, within = true, curved = false;
            for (int c = 0; c < 3; ++c) {
                const auto value = [c](const Rgb& q) { return c == 0 ? q.red : c == 1 ? q.green : q.blue; };
                const int l = value(*around[0]), r = value(*around[1]), u = value(*around[2]), d = value(*around[3]);
                smooth = smooth && std::abs(l - r) <= TINTSORT_DAMPED_SMOOTH;
                within = within && std::max({l, r, u, d, source[c]}) - std::min({l, r, u, d, source[c]}) <= TINTSORT_DAMPED_GRAIN;
                curved = curved || std::abs(4 * source[c] - l - r - u - d) > TINTSORT_DAMPED_CURVE;
            }
            const bool grainy = !smooth && within && curved;
            const int q = smooth ? 0 : grainy ? TINTSORT_DAMPED_GRAIN_QUIET : TINTSORT_DAMPED_QUIET;
            const int knee = smooth ? TINTSORT_DAMPED_KNEE : grainy ? TINTSORT_DAMPED_GRAIN_KNEE : TINTSORT_DAMPED_BUSY_KNEE;
            const int own = NearestIndex(palette, source);
            const bool quiet = damped && Distance(palette[static_cast<std::size_t>(own)], source) <= q;
            int wanted[3];
            for (int c = 0; c < 3; ++c) {
                const int received = error_at(x, y, c);
                const int k = std::clamp(received, -16 * knee, 16 * knee);
                const int share = damped ? std::clamp((16 * k + (received - k) * TINTSORT_DAMPED_STRENGTH + 128) >> 8,
                                                      -TINTSORT_DAMPED_LIMIT, TINTSORT_DAMPED_LIMIT)
                                         : (received + 8) >> 4;
                wanted[c] = std::clamp(source[c] + share, 0, 255);
            }
            const auto best = static_cast<std::size_t>(quiet ? own : NearestIndex(palette, wanted));
            indexes[at(x, y)] = static_cast<unsigned char>(best);
            if (quiet) continue;
            const int chosen[3] = {palette[best].red, palette[best].green, palette[best].blue};
            for (int c = 0; c < 3; ++c) {
                const int e = wanted[c] - chosen[c];
                spread(x + 1, y, c, 7 * e);
                spread(x - 1, y + 1, c, 3 * e);
                spread(x, y + 1, c, 5 * e);
                spread(x + 1, y + 1, c, 1 * e);
            }
        }
    }
    return indexes;
}

Bytes Flat(const std::vector<Rgb>& palette) {
    Bytes out;
    for (const Rgb& e : palette) out.insert(out.end(), {e.red, e.green, e.blue});
    return out;
}

std::vector<Rgb> Entries(const Bytes& palette) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3) out.push_back(Rgb{palette[i], palette[i + 1], palette[i + 2]});
    return out;
}

struct Picture {
    std::vector<Rgb> pixels;
    int width, height;
};

TEST(LibraryDiffusion, RemapFollowsTheRuleOfTheHeader) {
    // A part of a photograph: the whole costs seconds in sanitized builds.
    const Picture photo{Crop(SamplePixels("chelsea.bmp"), 451, 150, 80, 160, 120), 160, 120};
    const Picture random{RandomPixels(61 * 37, 3), 61, 37};
    const Picture column{RandomPixels(19, 4), 1, 19};
    const Picture row{RandomPixels(300, 5), 300, 1};
    // Dark and light ends: the wanted values run past 0 and 255 and are clamped.
    std::vector<Rgb> extremes = RandomPixels(40 * 30, 6);
    for (Rgb& p : extremes) p = (p.green & 1) != 0 ? Rgb{255, 255, static_cast<unsigned char>(p.blue | 0xF0)} : Rgb{0, static_cast<unsigned char>(p.red & 7), 0};
    const Picture ends{extremes, 40, 30};
    // Soft ramps: neighbours two apart differ by 0, 1, 2 or 3 levels, across
    // the smooth test's bound, some channels flat, with palettes a few
    // levels apart (quiet pixels, knees of both kinds).
    std::vector<Rgb> ramps;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 90; ++x) {
            const int step = 1 + y % 4;
            const auto level = [&](int base, int slope) { return static_cast<unsigned char>(std::clamp(base + slope * x * step / 4, 0, 255)); };
            ramps.push_back(Rgb{level(40 + y, 1), level(120, y % 3), level(200 - y, -(y % 2))});
        }
    }
    const Picture soft{ramps, 90, 24};
    // Grain of up to 3 levels on a flat colour above a ramp down the rows
    // (flat along them), beside a palette 4 levels apart: pixels of all three
    // classes, some within the grainy quiet distance and not the busy one,
    // across the rows a call maps at once.
    std::vector<Rgb> grain;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 70; ++x) {
            const unsigned noise = static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u >> 20;
            const auto level = [&](int base, int bits) {
                return static_cast<unsigned char>(y < 14 ? base + static_cast<int>(noise >> bits) % 7 - 3 : base + (y - 14) * (bits / 3));
            };
            grain.push_back(Rgb{level(100, 0), level(121, 3), level(162, 6)});
        }
    }
    const Picture grainy{grain, 70, 30};
    std::vector<Rgb> near;
    for (int i = 0; i < 27; ++i) {
        near.push_back(Rgb{static_cast<unsigned char>(96 + 4 * (i % 3)), static_cast<unsigned char>(118 + 4 * (i / 3 % 3)),
                           static_cast<unsigned char>(158 + 8 * (i / 9))});
    }
    std::vector<Rgb> sparse;
    for (int i = 0; i < 24; ++i) sparse.push_back(Rgb{static_cast<unsigned char>(30 + 7 * i), static_cast<unsigned char>(110 + 3 * i), static_cast<unsigned char>(215 - 5 * i)});

    auto quantized = [&](tintsort_method method) {
        const LaidOutPicture laid(photo.pixels, photo.width, photo.height, kLayoutCases[0]);
        const CallResult r = Quantize(laid.image(), method);
        EXPECT_EQ(r.status, TINTSORT_OK);
        return Entries(r.output);
    };
    // Sixteen entries, each twice: the ties go to the later copy.
    std::vector<Rgb> doubled = RandomPixels(8, 7);
    doubled.insert(doubled.end(), doubled.begin(), doubled.end());
    std::rotate(doubled.begin(), doubled.begin() + 3, doubled.end());
    const std::vector<Rgb> blackAndWhite = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<Rgb> mid = {{128, 128, 128}};

    struct Case {
        const char* name;
        const Picture& picture;
        std::vector<Rgb> palette;
    };
    const Case cases[] = {
        {"photo_box_split_palette", photo, quantized(TINTSORT_METHOD_BOX_SPLIT)},
        {"photo_network_palette", photo, quantized(TINTSORT_METHOD_NETWORK)},
        {"photo_16_doubled", photo, doubled},
        {"random_256", random, RandomPixels(256, 8)},
        {"random_16_doubled", random, doubled},
        {"random_2", random, blackAndWhite},
        {"random_1", random, mid},
        {"random_100", random, RandomPixels(100, 9)},
        {"column_2", column, blackAndWhite},
        {"column_256", column, RandomPixels(256, 10)},
        {"row_16_doubled", row, doubled},
        {"extremes_2", ends, blackAndWhite},
        {"extremes_1", ends, mid},
        {"extremes_16_doubled", ends, doubled},
        {"soft_sparse", soft, sparse},
        {"soft_256", soft, RandomPixels(256, 11)},
        {"soft_16_doubled", soft, doubled},
        {"grain_near", grainy, near},
        {"grain_256", grainy, RandomPixels(256, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const tintsort_dither dither : {TINTSORT_DITHER_FLOYD_STEINBERG, TINTSORT_DITHER_DAMPED}) {
            SCOPED_TRACE(dither);
            const Bytes wanted = DiffusedIndexes(c.picture.pixels, c.picture.width, c.picture.height, c.palette, dither);
            // A packed picture is read where it is; other layouts row by row.
            for (const LayoutCase& layout : {kLayoutCases[0], kLayoutCases[7]}) {
                SCOPED_TRACE(layout.name);
                const LaidOutPicture laid(c.picture.pixels, c.picture.width, c.picture.height, layout);
                const CallResult got = Remap(laid.image(), Flat(c.palette), dither);
                ASSERT_EQ(got.status, TINTSORT_OK);
                ASSERT_EQ(got.output.size(), wanted.size());
                const auto differ = std::mismatch(got.output.begin(), got.output.end(), wanted.begin());
                EXPECT_TRUE(differ.first == got.output.end())
                    << "first difference at pixel " << differ.first - got.output.begin() << ": index "
                    << int{*differ.first} << " for " << int{*differ.second};
            }
        }
    }
}

}  // namespace
