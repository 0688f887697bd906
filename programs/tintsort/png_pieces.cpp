// SPDX-License-Identifier: MIT
#include "png_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "batch.h"
#include "png_paeth.h"

namespace tintsort::program {

namespace {

constexpr std::size_t kDictionaryBytes = std::size_t{1} << 15;  // deflate's window
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr int kByteBits = 8;
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// zlib's memory through operator new, so that it is counted and fails as the
// rest of the program's does.
voidpf Allocate(voidpf, uInt items, uInt size) {
    return ::operator new(std::size_t{items} * size, std::nothrow);
}
void Release(voidpf, voidpf block) { ::operator delete(block); }

// `out` gets the filter byte and the filtered row; `above` is the packed row
// above (all zero for the top row). Palette indexes take one byte a pixel at
// most, so "the byte to the left" is the previous byte.
// One loop for each filter, so that the compiler sees each loop whole: the
// trials filter every row four times.
void FilterRow(RowFilters filters, const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
               std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(filters);
    std::uint8_t* filtered = out + 1;
    switch (filters) {
    case RowFilters::kNone: std::memcpy(filtered, row, bytes); return;
    case RowFilters::kSub:
        filtered[0] = row[0];
        for (std::size_t i = 1; i < bytes; ++i) filtered[i] = static_cast<std::uint8_t>(row[i] - row[i - 1]);
        return;
    case RowFilters::kUp:
        for (std::size_t i = 0; i < bytes; ++i) filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        return;
    case RowFilters::kPaeth:
        filtered[0] = static_cast<std::uint8_t>(row[0] - Paeth(0, above[0], 0));
        for (std::size_t i = 1; i < bytes; ++i) {
            filtered[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - 1], above[i], above[i - 1]));
        }
        return;
    }
}

struct Piece {
    std::int32_t firstRow;
    std::int32_t rows;
    std::vector<std::uint8_t> deflated;
    uLong adler = 0;
};

// Deflates `bytes` after the dictionary before them; the last piece ends the
// stream, the others end on a byte boundary.
void Deflate(const std::uint8_t* dictionary, std::size_t dictionaryBytes, const std::uint8_t* bytes, std::size_t size,
             bool last, int level, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    stream.zalloc = Allocate;
    stream.zfree = Release;
    if (deflateInit2(&stream, level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();  // its parameters are fixed: only memory fails
    }
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
    if (dictionaryBytes > 0) deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionaryBytes));
    // A sync flush adds an empty stored block (5 bytes) to what deflateBound allows.
    out.resize(deflateBound(&stream, size) + 16);
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0) throw std::bad_alloc();
    out.resize(stream.total_out);
    out.shrink_to_fit();
}

// zlib's header for a 32 KiB window, its level field as zlib's own writes it.
std::array<std::uint8_t, 2> ZlibHeader(int level) {
    const unsigned method = 0x78;
    const unsigned levelField = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flags = levelField << 6;
    flags += 31 - (method * 256 + flags) % 31;
    return {static_cast<std::uint8_t>(method), static_cast<std::uint8_t>(flags)};
}

class Writer {
public:
    explicit Writer(std::size_t size) : bytes(static_cast<std::uint8_t*>(std::malloc(size))) {
        if (bytes == nullptr) throw std::bad_alloc();
    }
    ~Writer() { std::free(bytes); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Raw(const void* data, std::size_t size) {
        std::memcpy(bytes + length, data, size);
        length += size;
    }
    void Number(std::uint32_t value) {
        const std::array<std::uint8_t, 4> big{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        Raw(big.data(), big.size());
    }
    // A chunk of `type` whose data is the parts given, in order.
    void Chunk(const char* type, std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
        std::size_t size = 0;
        for (const auto& part : parts) size += part.second;
        Number(static_cast<std::uint32_t>(size));
        const std::size_t start = length;
        Raw(type, 4);
        for (const auto& part : parts) Raw(part.first, part.second);
        Number(static_cast<std::uint32_t>(crc32(0, bytes + start, static_cast<uInt>(length - start))));
    }
    EncodedPng Take() {
        EncodedPng png(bytes, length);
        bytes = nullptr;
        return png;
    }

private:
    std::uint8_t* bytes;  // as large as the caller said it would write
    std::size_t length = 0;
};

constexpr std::size_t kChunkFrame = 12;  // length, type and CRC

}  // namespace

std::int32_t PieceRows(std::int64_t rowBytes) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, (kPieceBytes + rowBytes - 1) / rowBytes));
}

EncodedPng EncodePiecewisePng(const IndexedPicture& picture, int compressionLevel, RowFilters filters, int threads) {
    CheckPngHolds(picture);
    const int depth = PngBitDepth(picture.palette.entries);
    const std::size_t rowBytes = PackedRowBytes(picture.width, depth);
    const std::size_t filteredRow = rowBytes + 1;
    const auto width = static_cast<std::size_t>(picture.width);
    const std::int32_t pieceRows = PieceRows(static_cast<std::int64_t>(filteredRow));
    std::vector<Piece> pieces;
    for (std::int32_t y = 0; y < picture.height; y += pieceRows) {
        pieces.push_back({y, std::min(pieceRows, picture.height - y), {}, 0});
    }
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filteredRow * static_cast<std::size_t>(picture.height));
    const int workers = std::clamp(threads, 1, static_cast<int>(pieces.size()));

    // The rows of each piece filtered, then each piece deflated with the bytes
    // above it as its dictionary: two rounds, since a piece's dictionary is
    // the end of the piece above.
    ParallelForAll(pieces.size(), workers, [&](std::size_t p, int) {
        const Piece& piece = pieces[p];
        // Low bit depths pack each row first: two rows in turn, this one and the one above.
        std::vector<std::uint8_t> packed(depth < kByteBits ? 2 * rowBytes : 0);
        const std::vector<std::uint8_t> zeros(rowBytes, 0);
        const auto rowAt = [&](std::int32_t y, int slot) {
            const std::uint8_t* row = picture.indexes.get() + static_cast<std::size_t>(y) * width;
            if (depth == kByteBits) return row;
            std::uint8_t* into = packed.data() + static_cast<std::size_t>(slot) * rowBytes;
            PackRow(row, picture.width, depth, into);
            return static_cast<const std::uint8_t*>(into);
        };
        int slot = 0;
        const std::uint8_t* above = piece.firstRow > 0 ? rowAt(piece.firstRow - 1, slot) : zeros.data();
        for (std::int32_t y = piece.firstRow; y < piece.firstRow + piece.rows; ++y) {
            slot ^= 1;
            const std::uint8_t* row = rowAt(y, slot);
            FilterRow(filters, row, above, rowBytes, filtered.get() + static_cast<std::size_t>(y) * filteredRow);
            above = row;
        }
    });
    ParallelForAll(pieces.size(), workers, [&](std::size_t p, int) {
        Piece& piece = pieces[p];
        const std::size_t start = static_cast<std::size_t>(piece.firstRow) * filteredRow;
        const std::size_t size = static_cast<std::size_t>(piece.rows) * filteredRow;
        const std::size_t dictionary = std::min(start, kDictionaryBytes);
        Deflate(filtered.get() + start - dictionary, dictionary, filtered.get() + start, size, p + 1 == pieces.size(),
                compressionLevel, piece.deflated);
        piece.adler = adler32(1, filtered.get() + start, static_cast<uInt>(size));
    });
    filtered.reset();

    uLong adler = pieces.front().adler;
    std::size_t total = kSignature.size() + kChunkFrame + 13 + kChunkFrame + 3 * TINTSORT_PALETTE_SIZE + kChunkFrame +
                        TINTSORT_PALETTE_SIZE + kChunkFrame;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) adler = adler32_combine(adler, pieces[p].adler, static_cast<z_off_t>(static_cast<std::size_t>(pieces[p].rows) * filteredRow));
        total += kChunkFrame + pieces[p].deflated.size() + 6;
    }
    Writer out(total);
    out.Raw(kSignature.data(), kSignature.size());
    std::array<std::uint8_t, 13> header{};
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t k = 0; k < 4; ++k) header[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    };
    put(0, static_cast<std::uint32_t>(picture.width));
    put(4, static_cast<std::uint32_t>(picture.height));
    header[8] = static_cast<std::uint8_t>(depth);
    header[9] = 3;  // indexed colour; compression, filter method and interlace 0
    out.Chunk("IHDR", {{header.data(), header.size()}});
    out.Chunk("PLTE", {{picture.palette.rgb.data(), 3 * static_cast<std::size_t>(picture.palette.entries)}});
    // The entries that are not opaque come first, so tRNS stops at the last of them.
    if (const int seenThrough = picture.palette.SeenThrough(); seenThrough > 0) {
        out.Chunk("tRNS", {{picture.palette.alpha.data(), static_cast<std::size_t>(seenThrough)}});
    }
    const std::array<std::uint8_t, 2> zlibHeader = ZlibHeader(compressionLevel);
    const std::array<std::uint8_t, 4> checksum{static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                               static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const bool first = p == 0;
        const bool last = p + 1 == pieces.size();
        out.Chunk("IDAT", {{zlibHeader.data(), first ? zlibHeader.size() : 0},
                           {pieces[p].deflated.data(), pieces[p].deflated.size()},
                           {checksum.data(), last ? checksum.size() : 0}});
        std::vector<std::uint8_t>().swap(pieces[p].deflated);
    }
    out.Chunk("IEND", {});
    return out.Take();
}

}  // namespace tintsort::program
