// SPDX-License-Identifier: MIT
#include "png_smallest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "batch.h"

namespace tintsort::program {

namespace {

// Every `stride`-th band of rows of `picture`, or nothing when the sample
// would be every row.
std::optional<IndexedPicture> Sample(const IndexedPicture& picture) {
    const auto pixels = static_cast<std::int64_t>(picture.PixelCount());
    // Rounded up: a picture of 2.5 times kSamplePixels gets stride 3. An empty one gets 0 and so
    // no sample, which leaves the encoder to refuse it.
    const std::int64_t stride = (pixels + kSamplePixels - 1) / kSamplePixels;
    if (stride <= 1) return std::nullopt;
    const auto width = static_cast<std::size_t>(picture.width);
    std::int32_t rows = 0;
    // Must pick the same rows as the copy loop below, since this count sizes the buffer. Band 0 is
    // in at any stride.
    for (std::int32_t y = 0; y < picture.height; ++y) rows += (y / kSampleBandRows) % stride == 0 ? 1 : 0;
    // The whole palette goes along, so that trials pack at the full picture's bit depth.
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

EncodedPng EncodeSmallestPng(const IndexedPicture& picture, std::optional<int> compressionLevel, int threads) {
    const std::optional<IndexedPicture> sample = Sample(picture);
    const IndexedPicture& trialPicture = sample ? *sample : picture;
    std::vector<std::optional<EncodedPng>> trials(kTrialFilters.size());
    std::size_t best = 0;
    const auto runTrials = [&](int trialLevel) {
        // A trial to a thread; a trial's own pieces then run on one.
        ParallelForAll(trials.size(), std::clamp(threads, 1, static_cast<int>(trials.size())), [&](std::size_t t, int) {
            trials[t].emplace(EncodePiecewisePng(trialPicture, trialLevel, kTrialFilters[t], 1));
        });
        // A second run must not start from the first run's winner, which may now be within the
        // margin.
        best = 0;
        const std::size_t unfiltered = trials.front()->Bytes().size();
        for (std::size_t t = 1; t < trials.size(); ++t) {
            const std::size_t bytes = trials[t]->Bytes().size();
            // On a sample, a filter must save more than 1/64 over the first one to displace it:
            // against 6400 bytes, 6300 is refused and 6299 can win.
            const bool withinMargin = sample && 64 * std::uint64_t{bytes} >= 63 * std::uint64_t{unfiltered};
            if (bytes < trials[best]->Bytes().size() && !withinMargin) best = t;
        }
        // True at one bit a pixel or less: 1,000,000 pixels in at most 125,000 bytes.
        return 8 * static_cast<std::uint64_t>(trials[best]->Bytes().size()) <= trialPicture.PixelCount();
    };
    const int retrialLevel = std::min(compressionLevel.value_or(kDefaultCompressionLevel), kDefaultCompressionLevel);
    int trialLevel = std::min(retrialLevel, kTrialLevel);
    bool repetitive = runTrials(trialLevel);
    // trialLevel is updated in the call, as the test below needs the level the trials now hold.
    if (repetitive && retrialLevel > trialLevel) repetitive = runTrials(trialLevel = retrialLevel);
    const int level = compressionLevel.value_or(repetitive ? kSmallFileLevel : kDefaultCompressionLevel);
    // The winning trial already is the whole file at the final level, and its bytes don't depend
    // on the thread count.
    if (!sample && level == trialLevel) return std::move(*trials[best]);
    // Frees the trial files before the full encode allocates its own buffers.
    trials.clear();
    return EncodePiecewisePng(picture, level, kTrialFilters[best], threads);
}

}  // namespace tintsort::program
