// SPDX-License-Identifier: MIT
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap_texts.h"
#include "pixels/huge_pages.h"
#include "pixels/pixel_order.h"
#include "raw_file.h"
#include "row_blocks.h"

namespace tintsort::bmp {

namespace {

// Writes the low byte first whatever the host's byte order, and returns the position after it so
// that calls chain.
unsigned char* Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

unsigned char* Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    return p + 4;
}

// The puts below add up to 14 + 40 = 54 bytes, which h must have room for.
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
    // A positive height declares the rows bottom-up, the order in which Save writes them.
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
        std::printf(kFileOpenError, path);
        return false;
    }
    BmpReader reader(file);
    const BmpStatus status = reader.ReadHeaders();
    // Copied before the status is checked: after a rejected file the headers describe that file,
    // while pixels, width and height still belong to the earlier picture.
    fileHeader = reader.fileHeader;
    infoHeader = reader.infoHeader;
    if (status == BmpStatus::kBitCountNot24) {
        std::printf(kNot24Bits, path);
        return false;
    }
    if (status == BmpStatus::kDimensionsOutOfRange) {
        std::printf(kInvalidDimensions, path);
        return false;
    }

    // Emptied before the allocation, so if new throws the object is an empty bitmap and the
    // destructor has nothing stale to free. The new size is set only once the array exists.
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
    // Widened so that the row offsets below are computed in 64 bits.
    const std::int64_t w = width;
    const std::int64_t h = height;
    // An empty picture is saved as headers alone.
    const bool hasRows = w > 0 && h > 0;
    // Allocated before the file is created: running out of memory leaves an
    // existing file as it was.
    unsigned char* buffer =
        hasRows ? new unsigned char[static_cast<std::size_t>(RowBlocks(w, h).BufferBytes())] : nullptr;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        delete[] buffer;
        std::printf(kCannotCreateBitmap, path);
        return false;
    }
    // The rows go out in whole blocks; unbuffered, the stream allocates no
    // buffer of its own once the file is emptied.
    std::setvbuf(out, nullptr, _IONBF, 0);
    unsigned char header[kHeaderSize];
    FormatHeaders(header, width, height);
    bool ok = std::fwrite(header, 1, kHeaderSize, out) == kHeaderSize;
    if (hasRows) {
        // The first failed write ends the loop, but the buffer and the stream are still released
        // below.
        for (RowBlocks blocks(w, h); ok && !blocks.Done(); blocks.Next()) {
            const RowBlocks::Block block = blocks.Current();
            for (std::int64_t i = 0; i < block.rows; ++i) {
                // The file's first row is the picture's last: with h = 3, file row 0 comes from
                // picture row 2.
                const Rgb* from = pixels + (h - 1 - (block.row + i)) * w + block.first;
                unsigned char* to = buffer + i * block.rowBytes;
                // Memory holds red, green, blue; the file wants blue, green, red.
                SwapOuterBytes(reinterpret_cast<const unsigned char*>(from), to, block.pixels);
                // The buffer is reused between blocks, so the padding must be cleared or old bytes
                // would reach the file. Three pixels in a 12-byte row leave 3 bytes to clear.
                std::memset(to + 3 * block.pixels, 0, static_cast<std::size_t>(block.rowBytes - 3 * block.pixels));
            }
            const auto bytes = static_cast<std::size_t>(block.Bytes());
            ok = std::fwrite(buffer, 1, bytes, out) == bytes;
        }
    }
    delete[] buffer;
    // Closing can fail too, and then the save counts as failed even if every write succeeded.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::printf(kCannotWriteBitmap, path);
    return ok;
}

}  // namespace tintsort::bmp
