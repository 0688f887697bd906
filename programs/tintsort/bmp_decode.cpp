// SPDX-License-Identifier: MIT
// 24-bit BMP through the classic programs' reader. Unlike those programs,
// this one takes a file shorter than its header promises as broken, and
// wants the BM signature and no compression.
#include <string>

#include "bmp/bmp_reader.h"
#include "decoders.h"

using namespace tintsort::bmp;

namespace tintsort::program {

namespace {

constexpr std::uint32_t kUncompressed = 0;

}  // namespace

bool IsBmp(ByteSpan file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

std::optional<Dimensions> ProbeBmp(ByteSpan file) {
    MemorySource source(file.data(), file.size());
    BmpReader reader(source);
    if (reader.ReadHeaders() != BmpStatus::kOk) return std::nullopt;
    return Dimensions{reader.width, reader.height};
}

Picture DecodeBmp(ByteSpan file, std::int64_t maxPixels) {
    MemorySource source(file.data(), file.size());
    BmpReader reader(source);
    const BmpStatus status = reader.ReadHeaders();
    if (reader.headerBytes < kHeaderSize) throw FileError("truncated BMP: the file ends inside its header");
    if (status == BmpStatus::kBitCountNot24) {
        throw FileError("a BMP of " + std::to_string(reader.infoHeader.biBitCount) +
                        " bits per pixel; only 24-bit BMPs are read");
    }
    if (reader.infoHeader.biCompression != kUncompressed) {
        throw FileError("a compressed BMP; only uncompressed 24-bit BMPs are read");
    }
    const Dimensions declared{reader.infoHeader.biWidth, reader.infoHeader.biHeight < 0
                                                              ? -std::int64_t{reader.infoHeader.biHeight}
                                                              : std::int64_t{reader.infoHeader.biHeight}};
    if (status == BmpStatus::kDimensionsOutOfRange) {
        CheckDimensions(declared, maxPixels);  // the reason for a picture too large
        throw FileError("invalid BMP dimensions " + std::to_string(declared.width) + " x " +
                        std::to_string(declared.height));
    }
    const Dimensions size{reader.width, reader.height};
    CheckDimensions(size, maxPixels);
    Picture picture(size);
    if (!reader.ReadPixels(picture.data())) throw FileError("truncated BMP: the file ends before its last row");
    return picture;
}

}  // namespace tintsort::program
