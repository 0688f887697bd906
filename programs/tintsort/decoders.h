// SPDX-License-Identifier: MIT
// One reader per format, chosen by decode.cpp.
#pragma once

#include "decode.h"

namespace tintsort::program {

bool IsPng(ByteSpan file);
std::optional<Dimensions> ProbePng(ByteSpan file);
Picture DecodePng(ByteSpan file, const DecodeOptions& options);

bool IsJpeg(ByteSpan file);
std::optional<Dimensions> ProbeJpeg(ByteSpan file);
Picture DecodeJpeg(ByteSpan file, std::int64_t maxPixels);

bool IsBmp(ByteSpan file);
std::optional<Dimensions> ProbeBmp(ByteSpan file);
Picture DecodeBmp(ByteSpan file, std::int64_t maxPixels);

}  // namespace tintsort::program
