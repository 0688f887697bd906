// SPDX-License-Identifier: MIT
// Palettes of 2 to 256 colours through the public header: the count and the
// fourth bytes, 256 colours as the 768-byte call, the network of N neurons
// against a plain one written from the header's words, and the remap exact
// for every count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "library_support.h"

namespace {

// Holds both ends of the range and counts at which the network changes: 2, 3 and 7 give neurons >>
// 3 = 0 and so no neighbourhood, 16 and 17 start with a radius of 2, 100 and 255 do not divide
// 65536 evenly, and 255 is the last count with the computed step.
constexpr int kColourCounts[] = {2, 3, 7, 16, 17, 64, 100, 255, 256};
constexpr tintsort_method kMethods[] = {TINTSORT_METHOD_BOX_SPLIT, TINTSORT_METHOD_NETWORK};

// The image borrows the vector's memory, so the vector must outlive it and keep its size. The
// pixel count has to be a multiple of width, or the division drops the last partial row.
tintsort_image PackedImage(const std::vector<Rgb>& pixels, int width) {
    return tintsort_image{pixels.data(), width, static_cast<int32_t>(pixels.size()) / width, 3 * width,
                          TINTSORT_LAYOUT_RGB};
}

// Quantizes one image with default options, and reports a failed status as a test failure at this
// place.
tintsort_palette QuantizedPalette(const tintsort_image& image, tintsort_method method, int colours) {
    tintsort_palette palette;
    EXPECT_EQ(tintsort_quantize_palette(&image, 1, method, colours, nullptr, &palette), TINTSORT_OK);
    return palette;
}

// The network as the header words it for N neurons, on every pixel.
std::vector<Rgb> PlainNetwork(const std::vector<Rgb>& pixels, int neurons) {
    // Components are kept at 16 times the byte value, so that small moves are not lost to integer
    // rounding.
    struct Neuron {
        int c[3];
    };
    std::vector<Neuron> net(static_cast<std::size_t>(neurons));
    // The frequencies start as equal shares of 65536, which is 4096 for each of 16 neurons.
    std::vector<int> bias(net.size(), 0), frequency(net.size(), 65536 / neurons);
    // The radius starts at neurons / 8 and only shrinks, so this many slots are enough for fill;
    // below 8 neurons one unused slot remains.
    std::vector<int> weights(static_cast<std::size_t>(neurons / 8 > 0 ? neurons / 8 : 1), 0);
    for (int i = 0; i < neurons; ++i) {
        // The neurons start evenly along the grey line: with 16 of them the values are 0, 256 up
        // to 3840, which are the bytes 0, 16 up to 240.
        for (int& v : net[static_cast<std::size_t>(i)].c) v = i * 4096 / neurons;
    }
    const int length = 3 * static_cast<int>(pixels.size());
    const int sampled = static_cast<int>(pixels.size());
    // The rate and the radius shrink after each such stretch. The input needs at least 100 pixels,
    // or interval is 0 and the remainder in the loop divides by zero.
    const int interval = sampled / 100;
    int rate = 1024;
    // Held in 64ths of a neuron, so that it can shrink by a thirtieth at a time.
    int radius = (neurons >> 3) * 64;
    // A radius of one neuron counts as none: 128 gives 2, but 127 gives 1 and so 0.
    auto inNeurons = [](int rad) { return rad >> 6 <= 1 ? 0 : rad >> 6; };
    int r = inNeurons(radius);
    // The weight falls with the square of the distance k. With r = 2, k = 1 and rate 1024 it is
    // 1024 x 192 = 196608, which over the divisor 262144 is three quarters of the way. When r is 0
    // the loop does not run, so nothing is divided by it.
    auto fill = [&] {
        for (int k = 0; k < r; ++k) weights[static_cast<std::size_t>(k)] = rate * (((r * r - k * k) * 256) / (r * r));
    };
    fill();
    // 256 neurons step by a prime of pixels, fewer by the least q from
    // floor(P x 40503 / 65536) on that shares no factor with P.
    long long step = length % 499 != 0 ? 1497 : length % 491 != 0 ? 1473 : length % 487 != 0 ? 1461 : 1509;
    if (neurons < 256) {
        // For 1000 pixels this starts at 618, which shares the factor 2, so q becomes 619 and the
        // step 1857 bytes. With no common factor the walk meets each pixel once before it repeats.
        long long q = sampled * 40503LL / 65536;
        while (std::gcd(q, static_cast<long long>(sampled)) != 1) ++q;
        step = 3 * q;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    // Moves a neuron by weight / divisor of its distance to the pixel. At the starting rate of
    // 1024 over 1024 the winner lands exactly on the pixel.
    auto move = [&](Neuron& n, int weight, int divisor, const unsigned char* p) {
        for (int c = 0; c < 3; ++c) n.c[c] -= (weight * (n.c[c] - 16 * p[c])) / divisor;
    };
    long long position = 0;
    for (int s = 0; s < sampled; ++s) {
        const unsigned char* p = bytes + position;
        // Two searches in one pass: the plain nearest neuron has its frequency and bias updated,
        // while the nearest after bias is the one that moves.
        int best = 0x7fffffff, bestIndex = -1, bestBiased = 0x7fffffff, bestBiasedIndex = -1;
        for (int i = 0; i < neurons; ++i) {
            const auto u = static_cast<std::size_t>(i);
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(net[u].c[c] - 16 * p[c]);
            if (d < best) best = d, bestIndex = i;
            // The bias weighs N / 256.
            const int biased = d - (bias[u] >> 12) * neurons / 256;
            // Uses the bias as it stood before this pixel's update below, and the strict
            // comparison keeps the lowest index among equals; both matter for an exact match.
            if (biased < bestBiased) bestBiased = biased, bestBiasedIndex = i;
            const int f = frequency[u] >> 10;
            // Each neuron loses about 1/1024 of its frequency, and its bias gains 1024 times that
            // loss. From 4096 the frequency falls by 4 and the bias rises by 4096, so seldom
            // chosen neurons become easier to pick.
            frequency[u] -= f;
            bias[u] += f << 10;
        }
        // The reverse for the nearest one, at the same ratio: 64 more in frequency, 64 x 1024 =
        // 65536 less in bias.
        frequency[static_cast<std::size_t>(bestIndex)] += 64;
        bias[static_cast<std::size_t>(bestIndex)] -= 65536;
        const int w = bestBiasedIndex;
        move(net[static_cast<std::size_t>(w)], rate, 1024, p);
        if (r != 0) {
            // Both bounds are exclusive and cut at the ends of the net. With w = 0 and r = 2, lo
            // is -1 and hi is 2, so only neuron 1 moves along.
            const int lo = w - r < -1 ? -1 : w - r;
            const int hi = w + r > neurons ? neurons : w + r;
            // m is the distance from the winner and grows for both sides together, so it stays in
            // step after one side has run out.
            for (int j = w + 1, k = w - 1, m = 1; j < hi || k > lo; ++m) {
                const int a = weights[static_cast<std::size_t>(m)];
                if (j < hi) move(net[static_cast<std::size_t>(j++)], a, 262144, p);
                if (k > lo) move(net[static_cast<std::size_t>(k--)], a, 262144, p);
            }
        }
        position += step;
        // One subtraction is enough as long as the step is shorter than the data: 1497 or 1857
        // against 3000 bytes for the smallest input here. Both are multiples of 3, so position
        // stays at the start of a pixel.
        if (position >= length) position -= length;
        if ((s + 1) % interval == 0) {
            rate -= rate / 30;
            radius -= radius / 30;
            r = inNeurons(radius);
            // The weights depend on the rate as well as on r, so they are computed anew even when
            // r stays the same.
            fill();
        }
    }
    std::vector<Rgb> out;
    for (const Neuron& n : net) {
        out.push_back(Rgb{static_cast<unsigned char>(n.c[0] >> 4), static_cast<unsigned char>(n.c[1] >> 4),
                          static_cast<unsigned char>(n.c[2] >> 4)});
    }
    return out;
}

// Leaves out the fourth byte, so that the result compares directly with PlainNetwork.
std::vector<Rgb> EntriesOf(const tintsort_palette& palette) {
    std::vector<Rgb> out;
    for (int i = 0; i < palette.count; ++i) {
        out.push_back(Rgb{palette.entries[i][0], palette.entries[i][1], palette.entries[i][2]});
    }
    return out;
}

TEST(LibraryColours, EveryCountGivesThatManyOpaqueEntriesAndNothingPastThem) {
    const std::vector<Rgb> pixels = RandomPixels(64 * 40, 5);
    const tintsort_image image = PackedImage(pixels, 64);
    for (const tintsort_method method : kMethods) {
        for (const int colours : kColourCounts) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(colours) + " colours");
            const tintsort_palette palette = QuantizedPalette(image, method, colours);
            ASSERT_EQ(palette.count, colours);
            for (int i = 0; i < TINTSORT_MAX_COLORS; ++i) {
                // The three colour bytes joined by OR: zero only if each of them is zero. Entries
                // inside the count pass as 0, since their colours are free.
                const int past = i < colours ? 0 : palette.entries[i][0] | palette.entries[i][1] | palette.entries[i][2];
                EXPECT_EQ(palette.entries[i][3], i < colours ? TINTSORT_OPAQUE : 0) << i;
                EXPECT_EQ(past, 0) << i;
            }
        }
    }
}

TEST(LibraryColours, TwoHundredFiftySixAreTheColourTableOfTheClassicCall) {
    const std::vector<Rgb> pixels = SamplePixels("chelsea.bmp");
    const tintsort_image image = PackedImage(pixels, 451);
    for (const tintsort_method method : kMethods) {
        const CallResult table = Quantize(image, method);
        ASSERT_EQ(table.status, TINTSORT_OK);
        const tintsort_palette palette = QuantizedPalette(image, method, 256);
        for (int i = 0; i < 256; ++i) {
            // The classic table is flat with three bytes an entry, while the palette has four, so
            // entry i starts at 3 * i there.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(palette.entries[i][c], table.output[static_cast<std::size_t>(3 * i + c)]) << i;
        }
    }
}

TEST(LibraryColours, TheNetworkOfNNeuronsIsThePlainNetworkOfTheHeader) {
    // Over 499 pixels, so the pass visits each once, and a part of a
    // photograph, where neighbourhoods and the schedule matter.
    const std::vector<Rgb> photo = SamplePixels("chelsea.bmp");
    // 160 x 120 gives 19200 pixels, shown to the library as rows of 40. PlainNetwork walks the
    // same bytes in order and knows no width.
    std::vector<Rgb> part = Crop(photo, 451, 120, 80, 160, 120);
    for (const std::vector<Rgb>& pixels : {RandomPixels(1000, 9), part}) {
        const tintsort_image image = PackedImage(pixels, 40);
        for (const int colours : kColourCounts) {
            SCOPED_TRACE(std::to_string(pixels.size()) + " pixels, " + std::to_string(colours) + " neurons");
            EXPECT_TRUE(EntriesOf(QuantizedPalette(image, TINTSORT_METHOD_NETWORK, colours)) == PlainNetwork(pixels, colours));
        }
    }
}

TEST(LibraryColours, RemapPicksTheNearestEntryForEveryCount) {
    const std::vector<Rgb> pixels = SamplePixels("chelsea.bmp");
    const tintsort_image image = PackedImage(pixels, 451);
    std::vector<std::uint8_t> indexes(pixels.size());
    for (const tintsort_method method : kMethods) {
        for (const int colours : kColourCounts) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(colours) + " colours");
            const tintsort_palette palette = QuantizedPalette(image, method, colours);
            ASSERT_EQ(tintsort_remap_palette(&image, &palette, TINTSORT_DITHER_NONE, nullptr, indexes.data()), TINTSORT_OK);
            const std::vector<Rgb> entries = EntriesOf(palette);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                // The least squared distance, the highest index among equals.
                int best = 0;
                // Above the largest possible distance, 3 x 255 x 255 = 195075, so the first entry
                // is taken.
                int bestDistance = 1 << 30;
                for (int e = 0; e < colours; ++e) {
                    const Rgb& q = entries[static_cast<std::size_t>(e)];
                    const int dr = pixels[i].red - q.red, dg = pixels[i].green - q.green, db = pixels[i].blue - q.blue;
                    const int d = dr * dr + dg * dg + db * db;
                    if (d <= bestDistance) bestDistance = d, best = e;
                }
                // Counted and checked once after the loop, so that a mismatch gives one number and
                // not a message for each pixel.
                wrong += indexes[i] != best;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(LibraryColours, RefusesCountsAndEntriesOutsideTheirRange) {
    const std::vector<Rgb> pixels = RandomPixels(100, 3);
    const tintsort_image image = PackedImage(pixels, 10);
    tintsort_palette palette;
    // A single colour is refused here, though remap accepts a palette of one entry.
    for (const int colours : {-1, 0, 1, 257, 1 << 30}) {
        EXPECT_EQ(tintsort_quantize_palette(&image, 1, TINTSORT_METHOD_BOX_SPLIT, colours, nullptr, &palette),
                  TINTSORT_INVALID_ARGUMENT) << colours;
    }
    palette = QuantizedPalette(image, TINTSORT_METHOD_BOX_SPLIT, 16);
    std::vector<std::uint8_t> indexes(100, kCanary);
    for (const int count : {0, 257, -3}) {
        // A copy with good entries, so the count is the only reason to refuse it.
        tintsort_palette bad = palette;
        bad.count = count;
        EXPECT_EQ(tintsort_remap_palette(&image, &bad, TINTSORT_DITHER_NONE, nullptr, indexes.data()),
                  TINTSORT_INVALID_ARGUMENT) << count;
    }
    // The fourth byte is alpha: an opaque picture never maps to a translucent entry.
    tintsort_palette translucent = palette;
    translucent.entries[15][3] = 254;
    // A buffer of its own, because this call succeeds and writes, while indexes must keep its
    // filling for the check after the refused calls.
    std::vector<std::uint8_t> mapped(100, kCanary);
    EXPECT_EQ(tintsort_remap_palette(&image, &translucent, TINTSORT_DITHER_NONE, nullptr, mapped.data()), TINTSORT_OK);
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), 15), 0);
    EXPECT_EQ(tintsort_remap_palette(&image, nullptr, TINTSORT_DITHER_NONE, nullptr, indexes.data()),
              TINTSORT_INVALID_ARGUMENT);
    // Covers the refused calls above together, and has to come before the last call, which fills
    // the buffer.
    EXPECT_TRUE(std::vector<std::uint8_t>(100, kCanary) == indexes);
    // Entries past the count are not read, whatever they hold.
    tintsort_palette shorter = palette;
    // Entry 16 is the first one past a count of 16.
    shorter.entries[16][3] = 7;
    EXPECT_EQ(tintsort_remap_palette(&image, &shorter, TINTSORT_DITHER_FLOYD_STEINBERG, nullptr, indexes.data()), TINTSORT_OK);
}

}  // namespace
