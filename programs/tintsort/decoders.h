// SPDX-License-Identifier: MIT
// One reader per format, chosen by decode.cpp.
#pragma once

#include "decode.h"

namespace tintsort::program {

bool IsPng(ByteSpan file);
std::optional<Dimensions> ProbePng(ByteSpan file);
bool PngMayHaveAlpha(ByteSpan file);  // a colour type with alpha, or tRNS before the pixel data
Picture DecodePng(ByteSpan file, const DecodeOptions& options);
int PngOrientation(ByteSpan file);  // of the eXIf chunk before the pixel data; 1 without one

bool IsJpeg(ByteSpan file);
std::optional<Dimensions> ProbeJpeg(ByteSpan file);
Picture DecodeJpeg(ByteSpan file, std::int64_t maxPixels);
int JpegOrientation(ByteSpan file);  // of the first EXIF segment; 1 without one

bool IsBmp(ByteSpan file);
std::optional<Dimensions> ProbeBmp(ByteSpan file);
Picture DecodeBmp(ByteSpan file, std::int64_t maxPixels);

}  // namespace tintsort::program
