// SPDX-License-Identifier: MIT
// The plain diffusion kernel: the definition the vector versions match, one
// channel at a time.
#include "diffusion_rows.h"

#include <algorithm>

namespace tintsort {

DiffusionColours::DiffusionColours(const Rgb* entries, int count) : lanes{} {
    for (int i = 0; i < count; ++i) {
        lanes[i][0] = entries[i].red;
        lanes[i][1] = entries[i].green;
        lanes[i][2] = entries[i].blue;
    }
}

namespace {

// What a row carries from one pixel to the next, per channel, in 16ths: the
// error for the pixel to the right; for the place below this pixel, what it
// and the pixel before have sent so far; and what this one sends below right.
struct PlainCarry {
    int right[3];
    int below[3];
    int belowRight[3];
};

unsigned char Wanted(unsigned char source, int error) {
    // >> of a negative sum is arithmetic: halves round up on both sides of 0.
    return static_cast<unsigned char>(std::clamp(source + ((error + kDiffusionHalf) >> kDiffusionShift), 0, 255));
}

// The wanted value of damped diffusion.
unsigned char DampedWanted(unsigned char source, int error, int knee) {
    return static_cast<unsigned char>(std::clamp(source + DampedShare(error, knee), 0, 255));
}

int SquaredDistance(const Rgb& colour, const std::int16_t* entry) {
    const int dr = colour.red - entry[0];
    const int dg = colour.green - entry[1];
    const int db = colour.blue - entry[2];
    return dr * dr + dg * dg + db * db;
}

// Both plain kernels: `Damped` picks the rule of the pixel's wanted colour and
// its quiet case.
template <bool Damped>
void DiffuseRowsOneChannelAtATime(const DiffusionRows& rows, NearestFinder& search) {
    const auto width = static_cast<std::size_t>(rows.width);
    auto pixel = [&](int r, int x, PlainCarry& carry) {
        const Rgb& source = rows.rows[r][x];
        const std::int16_t* above = ErrorPlace(rows.errors[r], x);
        std::int16_t* below = ErrorPlace(rows.errors[r + 1], x);
        const unsigned char sourceBytes[3] = {source.red, source.green, source.blue};
        int found = 0;
        bool quiet = false;
        int knee = 0;
        if constexpr (Damped) {
            const DampedClass kind = DampedClassOf(RowAbove(rows, r), rows.rows[r], RowBelow(rows, r), rows.width, x);
            knee = DampedKneeOf(kind);
            found = rows.indexes[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(x)];
            quiet = SquaredDistance(source, rows.colours->lanes[found]) <= DampedQuiet(kind);
        }
        unsigned char wanted[3] = {};
        if (!quiet) {
            for (int c = 0; c < 3; ++c) {
                wanted[c] = Damped ? DampedWanted(sourceBytes[c], above[c] + carry.right[c], knee)
                                   : Wanted(sourceBytes[c], above[c] + carry.right[c]);
            }
            found = search.Find(Rgb{wanted[0], wanted[1], wanted[2]});
        }
        rows.indexes[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(x)] = static_cast<unsigned char>(found);
        for (int c = 0; c < 3; ++c) {
            const int e = quiet ? 0 : wanted[c] - rows.colours->lanes[found][c];
            carry.right[c] = kDiffuseRight * e;
            // The place below left is complete; the one below gets the rest
            // of its error from the next pixel, and is written now as well so
            // that a row's last place needs no step of its own.
            below[c - kErrorLanes] = static_cast<std::int16_t>(carry.below[c] + kDiffuseBelowLeft * e);
            carry.below[c] = carry.belowRight[c] + kDiffuseBelow * e;
            below[c] = static_cast<std::int16_t>(carry.below[c]);
            carry.belowRight[c] = kDiffuseBelowRight * e;
        }
    };
    ForEachRowsPixel<PlainCarry>(rows, pixel);
}

}  // namespace

void DiffuseRowsPlain(const DiffusionRows& rows, NearestFinder& search) { DiffuseRowsOneChannelAtATime<false>(rows, search); }

void DampedRowsPlain(const DiffusionRows& rows, NearestFinder& search) { DiffuseRowsOneChannelAtATime<true>(rows, search); }

}  // namespace tintsort
