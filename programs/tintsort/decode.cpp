// SPDX-License-Identifier: MIT
#include "decode.h"

#include "decoders.h"

namespace tintsort::program {

std::optional<Dimensions> ProbeDimensions(ByteSpan file) {
    if (IsPng(file)) return ProbePng(file);
    if (IsJpeg(file)) return ProbeJpeg(file);
    if (IsBmp(file)) return ProbeBmp(file);
    return std::nullopt;
}

Picture DecodePicture(ByteSpan file, const std::optional<Colour>& background) {
    if (IsPng(file)) return DecodePng(file, background);
    if (IsJpeg(file)) return DecodeJpeg(file);
    if (IsBmp(file)) return DecodeBmp(file);
    throw FileError("not a picture: neither PNG, JPEG nor BMP");
}

}  // namespace tintsort::program
