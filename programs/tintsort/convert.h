// SPDX-License-Identifier: MIT
// The stages one picture goes through: its palette, its indexes, and the
// indexed PNG written in place of the output name.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "indexed.h"
#include "picture.h"
#include "png_encode.h"

namespace tintsort::program {

// The defaults: exact colours, the box split refined, damped diffusion
// (--classic: the network, neither, and Floyd-Steinberg).
struct Settings {
    tintsort_method method = TINTSORT_METHOD_BOX_SPLIT;
    tintsort_dither dither = TINTSORT_DITHER_DAMPED;
    bool exactColours = true;
    int refinePasses = TINTSORT_REFINE_PASSES;
    int sampleFactor = TINTSORT_MIN_SAMPLE_FACTOR;
    int colors = TINTSORT_MAX_COLORS;  // the palette's entries
    std::optional<int> compressionLevel;  // --level; none: chosen as png_smallest.h says
    bool classicEncoding = false;         // unfiltered rows at --level or kDefaultCompressionLevel
    bool overwrite = false;  // --force
    bool skipIfLarger = false;
    int threads = 1;  // each picture's calls to the library
};

// Where a stage reports the fraction of its picture's work done; the
// quantizer counts for the first half, the remap for the second.
using Fraction = std::atomic<double>;

// Throws FileError for the library's failures, std::bad_alloc when memory ran out.
Palette Quantize(const std::vector<tintsort_image>& images, const Settings& settings, Fraction* done);
std::unique_ptr<std::uint8_t[]> Remap(const Picture& picture, const Palette& palette, const Settings& settings,
                                     Fraction* done);

enum class Written { kYes, kSkippedAsLarger };

// Encodes and writes the picture to `output`, keeping only the palette
// entries it uses unless `fullPalette`; `inPlace` when the output is the
// input itself. With skipIfLarger, writes nothing when the file would exceed
// `inputBytes`; `encodedBytes` gets its size.
Written WritePicture(IndexedPicture& picture, bool fullPalette, const std::string& output, bool inPlace,
                     std::size_t inputBytes, const Settings& settings, std::size_t& encodedBytes);

}  // namespace tintsort::program
