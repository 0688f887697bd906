// SPDX-License-Identifier: MIT
#include "decode.h"

#include <utility>

#include "decoders.h"
#include "orientation.h"

namespace tintsort::program {

// The signatures are tried in the same order here and in DecodeStored, and the first match picks
// the reader. DecodePicture takes the pixels as stored, then turns them by the orientation found
// in a separate look at the file.
std::optional<Dimensions> ProbeDimensions(ByteSpan file) {
    if (IsPng(file)) return ProbePng(file);
    if (IsJpeg(file)) return ProbeJpeg(file);
    if (IsBmp(file)) return ProbeBmp(file);
    return std::nullopt;
}

bool MayHaveAlpha(ByteSpan file) { return IsPng(file) && PngMayHaveAlpha(file); }

namespace {

Picture DecodeStored(ByteSpan file, const DecodeOptions& options) {
    if (IsPng(file)) return DecodePng(file, options);
    if (IsJpeg(file)) return DecodeJpeg(file, options.maxPixels);
    if (IsBmp(file)) return DecodeBmp(file, options.maxPixels);
    throw FileError("not a picture: neither PNG, JPEG nor BMP");
}

}  // namespace

Picture DecodePicture(ByteSpan file, const DecodeOptions& options) {
    Picture stored = DecodeStored(file, options);
    if (!options.orient) return stored;
    // A BMP gets the stored orientation, as no orientation is read for that format.
    const int orientation = IsPng(file) ? PngOrientation(file) : IsJpeg(file) ? JpegOrientation(file) : kStoredOrientation;
    return Oriented(std::move(stored), orientation);
}

}  // namespace tintsort::program
