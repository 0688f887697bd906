// SPDX-License-Identifier: MIT
// The program's default encoding: of a few ways to filter the rows, the one
// whose file of a sample of the rows is smallest, then the whole picture so.
//
// The sample: the picture's rows in bands of kSampleBandRows, every s-th band
// from the first, s = ceil(pixels / kSamplePixels) (s = 1: every row). Each of
// kTrialFilters, in that order, encodes the sample at the trial level; the
// smallest file wins, the earlier on a tie, except that when the sample skips
// bands (s > 1) a filter wins over unfiltered rows only with a file smaller
// by more than 1/64 of theirs (64 x bytes < 63 x unfiltered bytes): on the
// photographs measured, such samples favoured filters by 1 to 2 % against the
// whole picture. The trial level: L = the level given or
// kDefaultCompressionLevel, whichever is lower; the trials run first at
// kTrialLevel (or L, if lower), and again at L when their winning file holds
// at most one bit a pixel (8 x bytes <= pixels) and L is higher: deflate's
// fast levels rank the filters nearly as its slow ones do at a third of their
// time, but not where the data repeats and the slow levels' longer matches
// decide. The picture is then encoded with the last trials' winner at the
// level given, else at kSmallFileLevel when that winner's file holds at most
// one bit a pixel (deflate's longer search pays where the data repeats, and
// costs little there), else at kDefaultCompressionLevel.
// When the sample is the whole picture at that level, its file is the output.
// Every file is written as png_pieces.h says; the trials run side by side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "png_pieces.h"

namespace tintsort::program {

constexpr std::int32_t kSampleBandRows = 16;
constexpr std::int64_t kSamplePixels = std::int64_t{1} << 18;
constexpr int kSmallFileLevel = kMaxCompressionLevel;
constexpr int kTrialLevel = 2;
inline constexpr std::array kTrialFilters{RowFilters::kNone, RowFilters::kSub, RowFilters::kUp, RowFilters::kPaeth};

// Throws FileError for a picture PNG cannot hold (no rows or no columns).
// The same bytes for every count of `threads`.
EncodedPng EncodeSmallestPng(const IndexedPicture& picture, std::optional<int> compressionLevel, int threads);

}  // namespace tintsort::program
