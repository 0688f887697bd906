// SPDX-License-Identifier: MIT
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pixels/huge_pages.h"
#include "pixels/pixel_order.h"
#include "raw_file.h"

namespace tintsort {

namespace {

unsigned char* Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

unsigned char* Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    return p + 4;
}

void FormatHeaders(unsigned char* h, std::uint32_t width, std::uint32_t height) {
    auto imageBytes = static_cast<std::uint32_t>(RowStride(width) * height);
    unsigned char* p = h;
    p = Put16(p, 0x4D42);  // "BM"
    p = Put32(p, kHeaderSize + imageBytes);
    p = Put16(p, 0);
    p = Put16(p, 0);
    p = Put32(p, kHeaderSize);
    p = Put32(p, kInfoHeaderSize);
    p = Put32(p, width);
    p = Put32(p, height);
    p = Put16(p, 1);
    p = Put16(p, 24);
    p = Put32(p, 0);
    p = Put32(p, imageBytes);
    for (int i = 0; i < 4; ++i) p = Put32(p, 0);  // resolution and colour counts
}

}  // namespace

Bitmap::~Bitmap() {
    delete[] pixels;
    pixels = nullptr;
}

bool Bitmap::Load(const char* path) {
    RawFile file;
    if (!file.Open(path)) {
        std::printf("File %s open error!", path);
        return false;
    }
    BmpReader reader(file);
    const BmpStatus status = reader.ReadHeaders();
    fileHeader = reader.fileHeader;
    infoHeader = reader.infoHeader;
    if (status == BmpStatus::kNot24Bits) {
        std::printf("Bitmap %s must be 24 bpp!", path);
        return false;
    }
    if (status == BmpStatus::kInvalidDimensions) {
        std::printf("Bitmap %s has invalid dimensions!", path);
        return false;
    }

    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
    const auto count = static_cast<std::size_t>(reader.width) * reader.height;
    pixels = new Rgb[count];
    AdviseHugePages(pixels, count * sizeof(Rgb));
    width = reader.width;
    height = reader.height;
    // A short file is still a picture here: the rows it lacks are black.
    reader.ReadPixels(reinterpret_cast<unsigned char*>(pixels));
    return true;
}

bool Bitmap::Save(const char* path) const {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::printf("Cannot create bitmap file %s!", path);
        return false;
    }
    unsigned char header[kHeaderSize];
    FormatHeaders(header, width, height);
    bool ok = std::fwrite(header, 1, kHeaderSize, out) == kHeaderSize;

    const std::int64_t w = width;
    const std::int64_t h = height;
    if (ok && w > 0 && h > 0) {
        const std::int64_t stride = RowStride(w);
        const std::int64_t blockRows = std::max<std::int64_t>(1, kIoBlockBytes / stride);
        // Zero-initialised once: the padding bytes at the end of each row stay zero.
        unsigned char* block = new unsigned char[static_cast<std::size_t>(blockRows * stride)]();
        for (std::int64_t done = 0; ok && done < h; done += blockRows) {
            const std::int64_t rows = std::min(blockRows, h - done);
            for (std::int64_t i = 0; i < rows; ++i) {
                const Rgb* row = pixels + (h - 1 - (done + i)) * w;
                SwapOuterBytes(reinterpret_cast<const unsigned char*>(row), block + i * stride, w);
            }
            const auto bytes = static_cast<std::size_t>(rows * stride);
            ok = std::fwrite(block, 1, bytes, out) == bytes;
        }
        delete[] block;
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf("Cannot write bitmap file %s!", path);
    return ok;
}

}  // namespace tintsort
