// SPDX-License-Identifier: MIT
#include "png_smallest.h"

#include <cstring>
#include <memory>
#include <utility>

namespace tintsort::program {

namespace {

// Every `stride`-th band of rows of `picture`, or nothing when the sample
// would be every row.
std::optional<IndexedPicture> Sample(const IndexedPicture& picture) {
    const auto pixels = static_cast<std::int64_t>(picture.PixelCount());
    const std::int64_t stride = (pixels + kSamplePixels - 1) / kSamplePixels;
    if (stride <= 1) return std::nullopt;
    const auto width = static_cast<std::size_t>(picture.width);
    std::int32_t rows = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) rows += (y / kSampleBandRows) % stride == 0 ? 1 : 0;
    IndexedPicture sample{picture.width, rows,
                          std::make_unique_for_overwrite<std::uint8_t[]>(width * static_cast<std::size_t>(rows)),
                          picture.palette};
    std::uint8_t* out = sample.indexes.get();
    for (std::int32_t y = 0; y < picture.height; ++y) {
        if ((y / kSampleBandRows) % stride != 0) continue;
        std::memcpy(out, picture.indexes.get() + static_cast<std::size_t>(y) * width, width);
        out += width;
    }
    return sample;
}

}  // namespace

EncodedPng EncodeSmallestPng(const IndexedPicture& picture, std::optional<int> compressionLevel) {
    const int trialLevel = compressionLevel.value_or(kDefaultCompressionLevel);
    const std::optional<IndexedPicture> sample = Sample(picture);
    const IndexedPicture& trialPicture = sample ? *sample : picture;
    std::optional<EncodedPng> best;
    RowFilters bestFilters = kTrialFilters.front();
    std::size_t unfiltered = 0;  // the first trial's bytes
    for (const RowFilters filters : kTrialFilters) {
        EncodedPng trial = EncodeIndexedPng(trialPicture, trialLevel, filters);
        const std::size_t bytes = trial.Bytes().size();
        if (!best) {
            unfiltered = bytes;
        } else {
            const bool withinMargin = sample && 64 * std::uint64_t{bytes} >= 63 * std::uint64_t{unfiltered};
            if (bytes >= best->Bytes().size() || withinMargin) continue;
        }
        best.emplace(std::move(trial));
        bestFilters = filters;
    }
    const bool repetitive = 8 * static_cast<std::uint64_t>(best->Bytes().size()) <= trialPicture.PixelCount();
    const int level = compressionLevel.value_or(repetitive ? kSmallFileLevel : kDefaultCompressionLevel);
    if (!sample && level == trialLevel) return std::move(*best);
    best.reset();
    return EncodeIndexedPng(picture, level, bestFilters);
}

}  // namespace tintsort::program
