// SPDX-License-Identifier: MIT
#include "png_plain_rows.h"

#define ZLIB_CONST  // zlib reads the file through a const pointer
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "png_chunk_frame.h"
#include "png_paeth.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintsort::program {

namespace {

// The longest IDAT taken here: the decoder's own limit on a chunk, past
// which libspng is left to say what it makes of it.
constexpr std::uint32_t kMaxIdatBytes = std::uint32_t{16} << 20;
// Rows inflated at a time: enough for zlib's fast loop, small beside the picture.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;

enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

voidpf Allocate(voidpf, uInt items, uInt size) { return ::operator new(std::size_t{items} * size, std::nothrow); }
void Release(voidpf, voidpf block) { ::operator delete(block); }

// One chunk of the file, its frame checked to lie within it.
struct Chunk {
    const std::uint8_t* start = nullptr;  // its length field
    std::uint32_t length = 0;

    bool Named(const char* name) const { return std::memcmp(start + 4, name, 4) == 0; }
    const std::uint8_t* Data() const { return start + 8; }
    bool ChecksumRight() const {
        return crc32(crc32(0, nullptr, 0), start + 4, length + 4) == Be32(start + 8 + length);
    }
};

class Chunks {
public:
    explicit Chunks(std::span<const std::uint8_t> whole) : file(whole) {}

    // The chunk at `at`, or false when its frame runs past the file.
    bool At(std::size_t at, Chunk& chunk) const {
        if (at > file.size() || file.size() - at < kChunkFrame) return false;
        chunk.start = file.data() + at;
        chunk.length = Be32(chunk.start);
        return chunk.length <= file.size() - at - kChunkFrame;
    }
    std::size_t After(const Chunk& chunk) const {
        return static_cast<std::size_t>(chunk.start - file.data()) + kChunkFrame + chunk.length;
    }
    std::size_t Offset(const Chunk& chunk) const { return static_cast<std::size_t>(chunk.start - file.data()); }

private:
    std::span<const std::uint8_t> file;
};

#if defined(__SSE2__)
// A pixel's samples in 16-bit lanes, the predictor chosen without branches
// (noisy rows defeat the branch predictor): the same choice as Paeth(). Each
// pixel but a row's last is read and written as 4 bytes, so that a
// 3-byte pixel goes through no narrower loads and stores: the byte past it
// is the next pixel's, read into a lane of its own and written over next.
template <std::size_t kBytes>
__m128i Load(const std::uint8_t* p) {
    std::uint32_t word = 0;
    std::memcpy(&word, p, kBytes);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
}

template <std::size_t kBytes>
void Store(__m128i pixel, std::uint8_t* p) {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel)));
    std::memcpy(p, &word, kBytes);
}

__m128i Absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

__m128i Select(__m128i mask, __m128i yes, __m128i no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }

struct PaethLanes {
    __m128i left = _mm_setzero_si128();  // the top row's left and upper left are 0, so the first pixel takes `up`
    __m128i upLeft = _mm_setzero_si128();

    void Next(__m128i up, __m128i raw) {
        const __m128i towardsUp = _mm_sub_epi16(up, upLeft);
        const __m128i towardsLeft = _mm_sub_epi16(left, upLeft);
        const __m128i toLeft = Absolute(towardsUp);
        const __m128i toUp = Absolute(towardsLeft);
        const __m128i toUpLeft = Absolute(_mm_add_epi16(towardsUp, towardsLeft));
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpLeft));
        const __m128i predicted = Select(notLeft, Select(_mm_cmpgt_epi16(toUp, toUpLeft), upLeft, up), left);
        left = _mm_and_si128(_mm_add_epi16(predicted, raw), _mm_set1_epi16(0xff));
        upLeft = up;
    }
};

template <int kChannels>
void UnfilterPaeth(const std::uint8_t* raw, const std::uint8_t* above, std::uint8_t* out, std::size_t bytes) {
    constexpr std::size_t n = kChannels;
    PaethLanes lanes;
    std::size_t i = 0;
    for (; i + n < bytes; i += n) {
        lanes.Next(Load<4>(above + i), Load<4>(raw + i));
        Store<4>(lanes.left, out + i);
    }
    lanes.Next(Load<n>(above + i), Load<n>(raw + i));
    Store<n>(lanes.left, out + i);
}
#else
template <int kChannels>
void UnfilterPaeth(const std::uint8_t* raw, const std::uint8_t* above, std::uint8_t* out, std::size_t bytes) {
    constexpr std::size_t n = kChannels;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
    for (std::size_t i = n; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(raw[i] + Paeth(out[i - n], above[i], above[i - n]));
    }
}
#endif

// Each filter undone in the order of the bytes, `left` being the sample a
// pixel before, as PNG defines them; `above` is all zero for the top row.
template <int kChannels>
void Unfilter(std::uint8_t filter, const std::uint8_t* raw, const std::uint8_t* above, std::uint8_t* out,
              std::size_t bytes) {
    constexpr std::size_t n = kChannels;
    switch (filter) {
    case kNone: std::memcpy(out, raw, bytes); break;
    case kSub:
        std::copy_n(raw, n, out);
        for (std::size_t i = n; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + out[i - n]);
        break;
    case kUp:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
        break;
    case kAverage:
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + (above[i] >> 1));
        for (std::size_t i = n; i < bytes; ++i) {
            out[i] = static_cast<std::uint8_t>(raw[i] + ((out[i - n] + above[i]) >> 1));
        }
        break;
    default: UnfilterPaeth<kChannels>(raw, above, out, bytes); break;
    }
}

// The pixel data's stream: IDATs given to zlib in turn, each once its
// checksum is found right.
class IdatStream {
public:
    IdatStream(std::span<const std::uint8_t> file, Chunk first) : chunks(file), chunk(first) {
        stream.zalloc = Allocate;
        stream.zfree = Release;
        if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();  // its parameters are fixed
    }
    ~IdatStream() { inflateEnd(&stream); }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    // Inflates into [to, to + bytes): false unless filled before the stream ends.
    bool Fill(std::uint8_t* to, std::size_t bytes) {
        stream.next_out = to;
        stream.avail_out = static_cast<uInt>(bytes);
        while (stream.avail_out > 0) {
            if (ended || (stream.avail_in == 0 && !Feed())) return false;
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_MEM_ERROR) throw std::bad_alloc();
            if (status == Z_STREAM_END) {
                ended = true;
                return stream.avail_out == 0;
            }
            if (status != Z_OK) return false;
        }
        return true;
    }

    // Whether the stream ends with the last row and its last IDAT (a byte
    // more, or none to end it, is left to libspng), a chunk other than IDAT
    // after it.
    bool EndsWithTheRows() {
        std::uint8_t spare = 0;
        if (!ended && (Fill(&spare, 1) || !ended || stream.avail_out == 0)) return false;
        return stream.avail_in == 0 && more && !chunk.Named("IDAT");
    }
    // The offset of the first chunk after the pixel data.
    std::size_t Next() const { return chunks.Offset(chunk); }

private:
    bool Feed() {
        if (!more || !chunk.Named("IDAT") || chunk.length == 0 || chunk.length > kMaxIdatBytes || !chunk.ChecksumRight()) {
            return false;
        }
        stream.next_in = chunk.Data();
        stream.avail_in = chunk.length;
        more = chunks.At(chunks.After(chunk), chunk);
        return true;
    }

    Chunks chunks;
    Chunk chunk;       // the next chunk not given to zlib
    bool more = true;  // whether `chunk` lies within the file
    bool ended = false;
    z_stream stream{};
};

// Unfilters inflated rows into the picture, top row first.
class RowWriter {
public:
    RowWriter(std::uint32_t width, int samples, std::uint8_t* rows)
        : rowBytes(std::size_t{width} * static_cast<std::size_t>(samples)), channels(samples), out(rows),
          zeros(rowBytes, 0) {}

    std::size_t LineBytes() const { return rowBytes + 1; }  // the filter byte first

    // `rows` lines from `lines` into rows y on; false at a filter past Paeth.
    bool Write(const std::uint8_t* lines, std::size_t y, std::size_t rows) const {
        for (std::size_t r = 0; r < rows; ++r, ++y) {
            const std::uint8_t* line = lines + r * LineBytes();
            if (line[0] > kPaeth) return false;
            std::uint8_t* row = out + y * rowBytes;
            const std::uint8_t* above = y > 0 ? row - rowBytes : zeros.data();
            if (channels == 3) {
                Unfilter<3>(line[0], line + 1, above, row, rowBytes);
            } else {
                Unfilter<4>(line[0], line + 1, above, row, rowBytes);
            }
        }
        return true;
    }

private:
    std::size_t rowBytes;
    int channels;
    std::uint8_t* out;
    std::vector<std::uint8_t> zeros;
};

// Strips passed from the thread that inflates them to the one that
// unfilters them, kRingStrips at a time.
constexpr std::size_t kRingStrips = 4;

class StripRing {
public:
    // Waits until strip s may be filled (the one kRingStrips before it is
    // written); false once either side has failed.
    bool AwaitRoom(std::size_t s) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return failed || written + kRingStrips > s; });
        return !failed;
    }
    // Waits until strip s is filled; false once either side has failed.
    bool AwaitFilled(std::size_t s) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return failed || filled > s; });
        return !failed;
    }
    void Filled() { Step(filled); }
    void Written() { Step(written); }
    void Fail() {
        {
            const std::lock_guard lock(mutex);
            failed = true;
        }
        changed.notify_all();
    }
    bool Failed() {
        const std::lock_guard lock(mutex);
        return failed;
    }

private:
    void Step(std::size_t& count) {
        {
            const std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;
    std::size_t written = 0;
    bool failed = false;
};

bool DecodeOnOneThread(IdatStream& stream, const RowWriter& writer, std::uint32_t height, std::size_t stripRows) {
    std::vector<std::uint8_t> strip(stripRows * writer.LineBytes());
    for (std::size_t y = 0; y < height; y += stripRows) {
        const std::size_t rows = std::min<std::size_t>(stripRows, height - y);
        if (!stream.Fill(strip.data(), rows * writer.LineBytes()) || !writer.Write(strip.data(), y, rows)) return false;
    }
    return stream.EndsWithTheRows();
}

// The calling thread inflates while a second unfilters the strips behind it:
// the rows' arithmetic and the picture's first touch of its pages come off
// the inflating thread. False without the second thread too.
bool DecodeOnTwoThreads(IdatStream& stream, const RowWriter& writer, std::uint32_t height, std::size_t stripRows,
                        bool& started) {
    const std::size_t stripBytes = stripRows * writer.LineBytes();
    std::vector<std::uint8_t> ring(kRingStrips * stripBytes);
    const std::size_t strips = (height + stripRows - 1) / stripRows;
    auto rowsOf = [&](std::size_t s) { return std::min<std::size_t>(stripRows, height - s * stripRows); };
    StripRing handed;
    std::thread unfilter;
    try {
        unfilter = std::thread([&] {
            for (std::size_t s = 0; s < strips && handed.AwaitFilled(s); ++s) {
                if (!writer.Write(ring.data() + s % kRingStrips * stripBytes, s * stripRows, rowsOf(s))) {
                    handed.Fail();
                    return;
                }
                handed.Written();
            }
        });
    } catch (const std::system_error&) {
        return false;  // no thread to be had
    }
    started = true;
    // The second thread ends before anything here returns or throws.
    struct Join {
        StripRing& handed;
        std::thread& thread;
        ~Join() {
            if (std::uncaught_exceptions() > 0) handed.Fail();
            thread.join();
        }
    };
    bool ends = false;
    {
        const Join join{handed, unfilter};
        for (std::size_t s = 0; s < strips; ++s) {
            if (!handed.AwaitRoom(s)) return false;
            if (!stream.Fill(ring.data() + s % kRingStrips * stripBytes, rowsOf(s) * writer.LineBytes())) {
                handed.Fail();
                return false;
            }
            handed.Filled();
        }
        ends = stream.EndsWithTheRows();
        if (!ends) handed.Fail();
    }
    return ends && !handed.Failed();
}

}  // namespace

std::optional<PixelData> DecodePlainRows(std::span<const std::uint8_t> file, std::uint32_t width, std::uint32_t height,
                                         int channels, int threads, std::uint8_t* out) {
    const Chunks chunks(file);
    Chunk chunk;
    std::size_t at = kFirstChunkAt;
    for (; chunks.At(at, chunk) && !chunk.Named("IDAT"); at = chunks.After(chunk)) {
    }
    if (!chunks.At(at, chunk)) return std::nullopt;
    IdatStream stream(file, chunk);
    const RowWriter writer(width, channels, out);
    const std::size_t stripRows = std::max<std::size_t>(1, kStripBytes / writer.LineBytes());
    bool started = false;
    bool decoded = threads > 1 && height > stripRows && DecodeOnTwoThreads(stream, writer, height, stripRows, started);
    if (!started) decoded = DecodeOnOneThread(stream, writer, height, stripRows);
    if (!decoded) return std::nullopt;
    return PixelData{at, stream.Next()};
}

}  // namespace tintsort::program
