// SPDX-License-Identifier: MIT
// One reader per format, chosen by decode.cpp.
#pragma once

#include "decode.h"

namespace tintsort::program {

bool IsPng(ByteSpan file);
std::optional<Dimensions> ProbePng(ByteSpan file);
Picture DecodePng(ByteSpan file, const std::optional<Colour>& background);

bool IsJpeg(ByteSpan file);
std::optional<Dimensions> ProbeJpeg(ByteSpan file);
Picture DecodeJpeg(ByteSpan file);

bool IsBmp(ByteSpan file);
std::optional<Dimensions> ProbeBmp(ByteSpan file);
Picture DecodeBmp(ByteSpan file);

}  // namespace tintsort::program
