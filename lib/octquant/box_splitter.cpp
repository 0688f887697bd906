// SPDX-License-Identifier: MIT
#include "box_splitter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nearest/nearest_rule.h"
#include "pixels/huge_pages.h"
#include "threads/parallel_parts.h"
#include "threads/thread_team.h"

namespace tintsort {

namespace {

// The rule of the split, apart from the mechanics that make it fast.

// log2(maxColors) rounded up: the halvings that take maxColors - 1 to zero.
int DepthFor(int maxColors) {
    int depth = 0;
    for (int c = maxColors - 1; c > 0; c /= 2) ++depth;
    return depth;
}

// The channel with the strictly widest range; every tie goes to blue.
int WidestChannel(const int lo[3], const int hi[3]) {
    const int range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    if (range[0] > range[1] && range[0] > range[2]) return 0;
    if (range[1] > range[0] && range[1] > range[2]) return 1;
    return 2;
}

// Where a run in ascending order of the cut's channel is cut, from the first
// position whose key is at least the middle of the channel's range: halfway
// between that position and the median.
int CutPosition(int firstAtLeastMiddle, int n) { return (firstAtLeastMiddle + n / 2) / 2; }

// The colour of a leaf: the mean of its n pixels from their channel sums,
// truncated; black for an empty leaf.
Rgb MeanOf(const std::int64_t sum[3], int n) {
    if (n == 0) return Rgb{0, 0, 0};
    return Rgb{static_cast<unsigned char>(sum[0] / n), static_cast<unsigned char>(sum[1] / n),
               static_cast<unsigned char>(sum[2] / n)};
}

// What splitting a box of the last split in two gains, the halves' pixel
// counts and truncated means given: floor(n1 x n2 / n) x (the squared
// distance between the means); 0 when a half is empty. 64-bit: exact for a
// box of any size.
std::int64_t GainOfSplit(const std::int64_t firstSum[3], int n1, const std::int64_t secondSum[3], int n2) {
    if (n1 == 0 || n2 == 0) return 0;
    const Rgb a = MeanOf(firstSum, n1);
    const Rgb b = MeanOf(secondSum, n2);
    return std::int64_t{n1} * n2 / (std::int64_t{n1} + n2) * SquaredDistance(a, b);
}

// Which boxes of the last split keep their two halves: the `kept` with the
// largest gain, ties to the earlier box.
std::vector<bool> ChooseSplitBoxes(const std::vector<std::int64_t>& gain, std::size_t kept) {
    std::vector<std::size_t> order(gain.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return gain[a] > gain[b]; });
    std::vector<bool> split(gain.size(), false);
    for (std::size_t k = 0; k < kept; ++k) split[order[k]] = true;
    return split;
}

// The mechanics: the extent scan, a stable counting sort tuned four ways, and
// the sums a last split takes instead of sorting.

int CompareByte(const void* a, const void* b, int byte) {
    const int x = static_cast<const unsigned char*>(a)[byte];
    const int y = static_cast<const unsigned char*>(b)[byte];
    return (x > y) - (x < y);
}

unsigned char Channel(const Rgb& p, int channel) {
    return reinterpret_cast<const unsigned char*>(&p)[channel];
}

// Pixels per chunk of the extent scan: 48 bytes, in which byte k always
// belongs to channel k % 3, so the scan is plain byte-wise minima and maxima
// that the compiler turns into vector instructions.
constexpr int kExtentChunkPixels = 16;
constexpr int kExtentChunkBytes = 3 * kExtentChunkPixels;

// Minimum and maximum of each channel over a run, from 255 and 0. Inlined
// where it is called: called apart it took half as long again.
[[gnu::always_inline]] inline void FindExtent(const Rgb* run, int n, int lo[3], int hi[3]) {
    unsigned char chunkLo[kExtentChunkBytes];
    unsigned char chunkHi[kExtentChunkBytes];
    std::memset(chunkLo, 255, sizeof chunkLo);
    std::memset(chunkHi, 0, sizeof chunkHi);
    const auto* bytes = reinterpret_cast<const unsigned char*>(run);
    const int chunks = n / kExtentChunkPixels;
    for (int j = 0; j < chunks; ++j) {
        // A local copy: the compiler then knows it aliases neither minimum.
        unsigned char chunk[kExtentChunkBytes];
        std::memcpy(chunk, bytes + static_cast<std::size_t>(j) * kExtentChunkBytes, sizeof chunk);
        for (int k = 0; k < kExtentChunkBytes; ++k) {
            chunkLo[k] = chunk[k] < chunkLo[k] ? chunk[k] : chunkLo[k];
            chunkHi[k] = chunk[k] > chunkHi[k] ? chunk[k] : chunkHi[k];
        }
    }
    for (int c = 0; c < 3; ++c) lo[c] = 255, hi[c] = 0;
    for (int k = 0; k < kExtentChunkBytes; ++k) {
        lo[k % 3] = std::min<int>(lo[k % 3], chunkLo[k]);
        hi[k % 3] = std::max<int>(hi[k % 3], chunkHi[k]);
    }
    for (int i = chunks * kExtentChunkPixels; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min<int>(lo[c], Channel(run[i], c));
            hi[c] = std::max<int>(hi[c], Channel(run[i], c));
        }
    }
}

// Byte values a sort key can take.
constexpr int kKeys = 256;
// Independent counter sets of the counting sort.
constexpr int kSortStreams = 4;

// The run is cut into kSortStreams parts, each with its own counters, and the
// parts are counted side by side: pixels with equal keys follow each other in
// photographs, and one set of counters would make each increment wait for
// the one before. The last part also takes the run's tail; a key's count is
// the sum over the parts.
struct StreamCounts {
    int of[kSortStreams][kKeys];   // counts per part and key
    // Byte 0 of the first pixel of each part and key, for Place's repairs;
    // only entries with a count are set.
    unsigned char firstByte[kSortStreams][kKeys];
};

// Channel sums per part and key of the two channels other than the key, in
// the order channel + 1, channel + 2 (mod 3); the key's own sum is key x count.
struct StreamSums {
    std::int64_t of[kSortStreams][kKeys][2];
};

// Counts the run's keys per part, handing each pixel to also(part, key,
// pixel) as it is counted.
template <typename Also>
void CountKeys(const Rgb* run, int n, int channel, StreamCounts& counts, Also also) {
    const int part = n / kSortStreams;
    std::memset(counts.of, 0, sizeof counts.of);
    auto count = [&](int q, const Rgb& p) {
        const int v = Channel(p, channel);
        if (counts.of[q][v]++ == 0) [[unlikely]] counts.firstByte[q][v] = p.red;
        also(q, v, p);
    };
    const Rgb* first[kSortStreams];
    for (int q = 0; q < kSortStreams; ++q) first[q] = run + q * part;
    for (int i = 0; i < part; ++i) {
        for (int q = 0; q < kSortStreams; ++q) count(q, first[q][i]);
    }
    for (int i = kSortStreams * part; i < n; ++i) count(kSortStreams - 1, run[i]);
}

// CountKeys, also summing the two other channels per part and key.
void CountKeysAndSums(const Rgb* run, int n, int channel, StreamCounts& counts, StreamSums& sums) {
    std::memset(sums.of, 0, sizeof sums.of);
    const int other0 = (channel + 1) % 3;
    const int other1 = (channel + 2) % 3;
    CountKeys(run, n, channel, counts, [&](int q, int v, const Rgb& p) {
        sums.of[q][v][0] += Channel(p, other0);
        sums.of[q][v][1] += Channel(p, other1);
    });
}

// Pixels whose key is below `cut`.
int CountBelow(const StreamCounts& counts, int cut) {
    int below = 0;
    for (int v = 0; v < cut; ++v) {
        for (int q = 0; q < kSortStreams; ++q) below += counts.of[q][v];
    }
    return below;
}

// The key of sorted position `s` (which must be inside the run), and how
// many pixels with that key come before it.
void KeyAtPosition(const StreamCounts& counts, int s, int& key, int& equalBefore) {
    int before = 0;
    for (int v = 0; v < kKeys; ++v) {
        int count = 0;
        for (int q = 0; q < kSortStreams; ++q) count += counts.of[q][v];
        if (before + count > s) {
            key = v;
            equalBefore = s - before;
            return;
        }
        before += count;
    }
}

// Pixels per step of Place: the destinations of a step are worked out before
// its copies, so the copies do not wait on the counter updates, and a step
// of 16 keeps the destinations in registers.
constexpr int kPlaceStep = 16;

// Stable counting sort of `run` into `out` by byte `channel`, from the run's
// counts. Pixels are copied as 4-byte words: the extra byte lands on the
// first byte of the next position, which the next pixel of the same key then
// writes. After a key's last pixel it is the first pixel of the next key,
// put back once the pass is done; the pixel for the run's last position is
// copied as its three bytes, so nothing after the run is written (a thread
// of its own may be sorting the run that follows).
void Place(const Rgb* run, Rgb* out, int n, int channel, const StreamCounts& counts) {
    int start[kKeys];
    for (int v = 0, sum = 0; v < kKeys; ++v) {
        start[v] = sum;
        for (int q = 0; q < kSortStreams; ++q) sum += counts.of[q][v];
    }
    int offset[kKeys];
    std::memcpy(offset, start, sizeof offset);
    auto* to = reinterpret_cast<unsigned char*>(out);
    const auto* from = reinterpret_cast<const unsigned char*>(run);
    const int lastPosition = n - 1;
    int i = 0;
    // A word read stays inside the run while another pixel follows it.
    for (; i + kPlaceStep < n; i += kPlaceStep) {
        int destination[kPlaceStep];
        for (int k = 0; k < kPlaceStep; ++k) destination[k] = offset[from[3 * (i + k) + channel]]++;
        for (int k = 0; k < kPlaceStep; ++k) {
            unsigned char* at = to + 3 * static_cast<std::size_t>(destination[k]);
            if (destination[k] == lastPosition) [[unlikely]] {
                std::memcpy(at, from + 3 * (i + k), 3);
            } else {
                std::memcpy(at, from + 3 * (i + k), 4);
            }
        }
    }
    for (; i < n; ++i) out[offset[Channel(run[i], channel)]++] = run[i];
    // A key's first pixel comes from the first part that has the key.
    for (int v = 0; v < kKeys; ++v) {
        for (int q = 0; q < kSortStreams; ++q) {
            if (counts.of[q][v] == 0) continue;
            to[3 * static_cast<std::size_t>(start[v])] = counts.firstByte[q][v];
            break;
        }
    }
}

// Channel sums of the pixels a stable sort by `channel` would put first (all
// with a key below `key`, then the first `equalBefore` with that key), and of
// the whole run, from its counts and sums per key. 64-bit sums: exact for a
// box of any size.
void SumHalves(const Rgb* run, int channel, const StreamCounts& counts, const StreamSums& sums, int key,
               int equalBefore, std::int64_t first[3], std::int64_t all[3]) {
    const int other[2] = {(channel + 1) % 3, (channel + 2) % 3};
    for (int c = 0; c < 3; ++c) first[c] = 0, all[c] = 0;
    for (int v = 0; v < kKeys; ++v) {
        for (int q = 0; q < kSortStreams; ++q) {
            const std::int64_t keySum = std::int64_t{v} * counts.of[q][v];
            all[channel] += keySum;
            for (int o = 0; o < 2; ++o) all[other[o]] += sums.of[q][v][o];
            if (v < key) {
                first[channel] += keySum;
                for (int o = 0; o < 2; ++o) first[other[o]] += sums.of[q][v][o];
            }
        }
    }
    first[channel] += std::int64_t{key} * equalBefore;
    // Pixels with the cut's key keep their run order: take the first ones.
    for (const Rgb* p = run; equalBefore > 0; ++p) {
        if (Channel(*p, channel) != key) continue;
        for (int o = 0; o < 2; ++o) first[other[o]] += Channel(*p, other[o]);
        --equalBefore;
    }
}

// The first position of a run in ascending order of `channel` whose key is
// at least `key`, or n.
int FirstAtLeast(const Rgb* run, int n, int channel, int key) {
    return static_cast<int>(std::partition_point(run, run + n, [&](const Rgb& p) { return Channel(p, channel) < key; }) - run);
}

// A buffer for a run of up to `capacity` pixels, advised for huge pages.
std::unique_ptr<Rgb[]> NewRunBuffer(int capacity) {
    const auto pixels = static_cast<std::size_t>(std::max(capacity, 0));
    std::unique_ptr<Rgb[]> buffer(new Rgb[pixels]);
    AdviseHugePages(buffer.get(), pixels * sizeof(Rgb));
    return buffer;
}

// Runs from this many pixels on have their passes in chunks on the team's
// threads; a pass over fewer ends before the threads would have woken.
constexpr int kParallelRunPixels = 1 << 16;

// Chunks of a pass per thread of the team: a thread that is slow to wake, or
// is stopped midway by a busy machine, holds back only a small chunk, and the
// others take the rest.
constexpr int kChunksPerThread = 4;

int ChunksFor(const ThreadTeam& team) { return kChunksPerThread * team.Size(); }

// The first pixel of chunk c of `chunks` of a run of n.
int ChunkStart(int n, int chunks, int c) {
    return static_cast<int>(std::int64_t{n} * c / chunks);
}

// FindExtent of chunks of the run on the team's threads, merged.
void FindExtentInChunks(ThreadTeam& team, const Rgb* run, int n, int lo[3], int hi[3]) {
    const int chunks = ChunksFor(team);
    std::vector<std::array<int, 6>> extents(static_cast<std::size_t>(chunks));
    team.Run(chunks, [&](int c) {
        std::array<int, 6>& e = extents[static_cast<std::size_t>(c)];
        const int from = ChunkStart(n, chunks, c);
        FindExtent(run + from, ChunkStart(n, chunks, c + 1) - from, e.data(), e.data() + 3);
    });
    for (int k = 0; k < 3; ++k) lo[k] = 255, hi[k] = 0;
    for (const std::array<int, 6>& e : extents) {
        for (std::size_t k = 0; k < 3; ++k) lo[k] = std::min(lo[k], e[k]), hi[k] = std::max(hi[k], e[3 + k]);
    }
}

// The counts of each chunk of the run by `channel`, on the team's threads,
// and (with `sums`) the sums of the other two channels; `total` and
// `totalSums` get them added up. Integers: any order of adding gives the
// same totals.
void CountKeysInChunks(ThreadTeam& team, const Rgb* run, int n, int channel, std::vector<StreamCounts>& counts,
                       StreamCounts& total, StreamSums* totalSums) {
    const int chunks = ChunksFor(team);
    counts.resize(static_cast<std::size_t>(chunks));
    std::vector<StreamSums> sums(totalSums ? static_cast<std::size_t>(chunks) : 0);
    team.Run(chunks, [&](int c) {
        const int from = ChunkStart(n, chunks, c);
        const int size = ChunkStart(n, chunks, c + 1) - from;
        auto& of = counts[static_cast<std::size_t>(c)];
        if (totalSums) {
            CountKeysAndSums(run + from, size, channel, of, sums[static_cast<std::size_t>(c)]);
        } else {
            CountKeys(run + from, size, channel, of, [](int, int, const Rgb&) {});
        }
    });
    std::memset(total.of, 0, sizeof total.of);
    if (totalSums) std::memset(totalSums->of, 0, sizeof totalSums->of);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        for (int q = 0; q < kSortStreams; ++q) {
            for (int v = 0; v < kKeys; ++v) {
                total.of[q][v] += counts[c].of[q][v];
                if (!totalSums) continue;
                for (int o = 0; o < 2; ++o) totalSums->of[q][v][o] += sums[c].of[q][v][o];
            }
        }
    }
}

// Place's stable counting sort with each chunk of the run placed on a thread
// of the team, from the chunks' counts: a chunk's pixels of a key go after
// those of the chunks before it. A word copy would write the first byte of
// the position after a chunk's last pixel of a key, which another thread may
// own, so that pixel is copied as its three bytes.
void PlaceInChunks(ThreadTeam& team, const Rgb* run, Rgb* out, int n, int channel,
                   const std::vector<StreamCounts>& counts) {
    const int chunks = static_cast<int>(counts.size());
    auto keyCount = [&](int c, int v) {
        int sum = 0;
        for (int q = 0; q < kSortStreams; ++q) sum += counts[static_cast<std::size_t>(c)].of[q][v];
        return sum;
    };
    // offsets[c][v]: where chunk c's first pixel of key v goes.
    std::vector<std::array<int, kKeys>> offsets(static_cast<std::size_t>(chunks));
    for (int v = 0, sum = 0; v < kKeys; ++v) {
        for (int c = 0; c < chunks; ++c) {
            offsets[static_cast<std::size_t>(c)][static_cast<std::size_t>(v)] = sum;
            sum += keyCount(c, v);
        }
    }
    team.Run(chunks, [&](int c) {
        std::array<int, kKeys> offset = offsets[static_cast<std::size_t>(c)];
        std::array<int, kKeys> end{};
        for (int v = 0; v < kKeys; ++v) end[static_cast<std::size_t>(v)] = offset[static_cast<std::size_t>(v)] + keyCount(c, v);
        auto* to = reinterpret_cast<unsigned char*>(out);
        const auto* from = reinterpret_cast<const unsigned char*>(run);
        const int last = ChunkStart(n, chunks, c + 1);
        int i = ChunkStart(n, chunks, c);
        // A word read stays inside the run while another pixel follows it.
        for (; i + kPlaceStep < last; i += kPlaceStep) {
            int destination[kPlaceStep];
            bool endsKey[kPlaceStep];
            for (int k = 0; k < kPlaceStep; ++k) {
                const std::size_t v = from[3 * (i + k) + channel];
                destination[k] = offset[v]++;
                endsKey[k] = offset[v] == end[v];
            }
            for (int k = 0; k < kPlaceStep; ++k) {
                unsigned char* at = to + 3 * static_cast<std::size_t>(destination[k]);
                if (endsKey[k]) [[unlikely]] {
                    std::memcpy(at, from + 3 * (i + k), 3);
                } else {
                    std::memcpy(at, from + 3 * (i + k), 4);
                }
            }
        }
        for (; i < last; ++i) out[offset[Channel(run[i], channel)]++] = run[i];
    });
}

// Channel sums of a run, 64-bit: exact for a box of any size.
void SumRun(const Rgb* run, int n, std::int64_t sum[3]) {
    sum[0] = sum[1] = sum[2] = 0;
    for (int i = 0; i < n; ++i) sum[0] += run[i].red, sum[1] += run[i].green, sum[2] += run[i].blue;
}

}  // namespace

int CompareRed(const void* a, const void* b) { return CompareByte(a, b, 0); }
int CompareGreen(const void* a, const void* b) { return CompareByte(a, b, 1); }
int CompareBlue(const void* a, const void* b) { return CompareByte(a, b, 2); }

BoxSplitter::BoxSplitter(int colorTotal, Progress& reportTo, int threadCount)
    : threads(threadCount),
      maxDepth(DepthFor(colorTotal)),
      maxColors(colorTotal),
      leaves(new Leaf[std::size_t{1} << maxDepth]()),
      colors(new Rgb[static_cast<std::size_t>(colorTotal)]()),
      progress(reportTo) {}

BoxSplitter::~BoxSplitter() = default;

void BoxSplitter::Split(const Rgb* pixels, int n) {
    // Made here, after the colour list: that small block then does not sit
    // between the large ones in the heap, which join up again once freed.
    sorted = NewRunBuffer(n);
    const bool shared = threads > 1 && n >= kParallelRunPixels;
    // Twice as many boxes as threads: boxes differ in size, and a thread
    // that ends early takes another.
    handOffDepth = shared ? DepthFor(threads) + 1 : -1;
    if (handOffDepth >= maxDepth) handOffDepth = -1;
    largestHandedOff = static_cast<int>(std::int64_t{n} / std::max(threads, 1));
    if (shared) team = std::make_unique<ThreadTeam>(threads);
    Walk top{0, 0, !shared, team.get()};
    if (!Settled(top, pixels, n)) {
        // The caller's pixels are only read: the top box sorts into the
        // splitter's copy, and its halves, with no place of their own to sort
        // back into, sort into a second buffer: on one thread they take turns
        // in one as large as the larger half, on several each has its own
        // stretch of one as large as the box.
        CutUnsorted(top, pixels, n, CutOf(top, pixels, n), sorted.get(), [this, n, shared](int position) {
            halves = NewRunBuffer(shared ? n : std::max(position, n - position));
            return HalfSpares{halves.get(), halves.get() + (shared ? position : 0)};
        });
    }
    team.reset();
    if (shared) SplitHandedOff();
    if (!progress.Stopped()) Merge();
}

void BoxSplitter::SplitHandedOff() {
    // The top levels' share is reported once they end, so a caller always
    // hears of the split before its last report and may stop it there: which
    // boxes the calling thread takes below, and so how often it reports, varies.
    const double topShare = static_cast<double>(handOffDepth) / maxDepth;
    if (progress.Report(topShare)) return;
    ProgressShare below{&progress, topShare, 1 - topShare};
    Progress belowProgress = below.Stage();
    // Each box sorts within its own stretches of both buffers and fills its
    // own leaves, so the boxes run side by side; only the calling thread
    // reports, by boxes done.
    // The largest boxes first: the threads then end close together, a small
    // box being left to whichever thread ends first.
    std::vector<std::size_t> order(handedOff.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return handedOff[a].n > handedOff[b].n; });
    const int parts = static_cast<int>(handedOff.size());
    RunParts(parts, threads, parts, belowProgress, [] { return 0; }, [this, &order](int, int part) {
        const HandedOff& box = handedOff[order[static_cast<std::size_t>(part)]];
        Walk walk{box.depth, box.leaf, false, nullptr};
        SplitRun(walk, box.run, box.spare, box.n, box.sortedBy);
    });
    handedOff.clear();
}

void BoxSplitter::SplitRun(Walk& walk, Rgb* run, Rgb* spare, int n, int sortedBy) {
    // A box larger than a thread's share would end long after the others:
    // the team cuts it once more and hands its halves off.
    const bool large = n > largestHandedOff && n >= kParallelRunPixels && walk.depth + 1 < maxDepth;
    const bool handOff = walk.depth == handOffDepth ? !large : walk.depth == handOffDepth + 1;
    if (walk.team != nullptr && handOffDepth >= 0 && handOff) {
        handedOff.push_back({run, spare, n, sortedBy, walk.depth, walk.leaf});
        walk.leaf += 1 << (maxDepth - walk.depth);  // the leaves of its subtree
        return;
    }
    if (Settled(walk, run, n)) return;
    const Cut cut = CutOf(walk, run, n);
    if (cut.channel == sortedBy) {
        // A stable sort of a run already in order of this channel keeps
        // every pixel where it is: the run is its own sorted form.
        const int position = CutPosition(FirstAtLeast(run, n, cut.channel, cut.middle), n);
        SplitHalves(walk, run, HalfSpares{spare, spare + position}, n, position, cut.channel);
        return;
    }
    // Each half sorts back into its stretch of this run.
    CutUnsorted(walk, run, n, cut, spare, [run](int position) { return HalfSpares{run, run + position}; });
}

bool BoxSplitter::Settled(Walk& walk, const Rgb* pixels, int n) {
    if (walk.reports && progress.Stopped()) return true;
    if (walk.depth >= maxDepth) {
        std::int64_t sum[3];
        SumRun(pixels, n, sum);
        Emit(walk, sum, n);
        return true;
    }
    if (n == 0) {
        SplitEmpty(walk);
        return true;
    }
    return false;
}

void BoxSplitter::SplitEmpty(Walk& walk) {
    ++walk.depth;
    for (int half = 0; half < 2; ++half) {
        if (walk.reports && progress.Stopped()) break;
        if (walk.depth >= maxDepth) {
            const std::int64_t none[3] = {0, 0, 0};
            Emit(walk, none, 0);
        } else {
            SplitEmpty(walk);
        }
    }
    --walk.depth;
}

BoxSplitter::Cut BoxSplitter::CutOf(const Walk& walk, const Rgb* pixels, int n) {
    int lo[3];
    int hi[3];
    if (walk.team != nullptr && n >= kParallelRunPixels) {
        FindExtentInChunks(*walk.team, pixels, n, lo, hi);
    } else {
        FindExtent(pixels, n, lo, hi);
    }
    const int channel = WidestChannel(lo, hi);
    return Cut{channel, (lo[channel] + hi[channel]) / 2};
}

template <typename SparesOfHalves>
void BoxSplitter::CutUnsorted(Walk& walk, const Rgb* pixels, int n, Cut cut, Rgb* sortedTo,
                              SparesOfHalves sparesOfHalves) {
    if (walk.depth + 1 == maxDepth) {
        EmitLastLeaves(walk, pixels, n, cut);
        return;
    }
    StreamCounts counts;
    if (walk.team != nullptr && n >= kParallelRunPixels) {
        std::vector<StreamCounts> chunkCounts;
        CountKeysInChunks(*walk.team, pixels, n, cut.channel, chunkCounts, counts, nullptr);
        PlaceInChunks(*walk.team, pixels, sortedTo, n, cut.channel, chunkCounts);
    } else {
        CountKeys(pixels, n, cut.channel, counts, [](int, int, const Rgb&) {});
        Place(pixels, sortedTo, n, cut.channel, counts);
    }
    const int position = CutPosition(CountBelow(counts, cut.middle), n);
    SplitHalves(walk, sortedTo, sparesOfHalves(position), n, position, cut.channel);
}

void BoxSplitter::EmitLastLeaves(Walk& walk, const Rgb* pixels, int n, Cut cut) {
    // Both halves of the last split are leaves, which need only their sums:
    // they come from counts and sums per key instead of a sort.
    StreamCounts counts;
    StreamSums sums;
    if (walk.team != nullptr && n >= kParallelRunPixels) {
        std::vector<StreamCounts> chunkCounts;
        CountKeysInChunks(*walk.team, pixels, n, cut.channel, chunkCounts, counts, &sums);
    } else {
        CountKeysAndSums(pixels, n, cut.channel, counts, sums);
    }
    const int position = CutPosition(CountBelow(counts, cut.middle), n);
    int key = 0;
    int equalBefore = 0;
    KeyAtPosition(counts, position, key, equalBefore);
    std::int64_t first[3];
    std::int64_t all[3];
    SumHalves(pixels, cut.channel, counts, sums, key, equalBefore, first, all);
    const std::int64_t second[3] = {all[0] - first[0], all[1] - first[1], all[2] - first[2]};
    Emit(walk, first, position);
    Emit(walk, second, n - position);
}

void BoxSplitter::SplitHalves(Walk& walk, Rgb* sortedRun, HalfSpares spares, int n, int position, int channel) {
    ++walk.depth;
    SplitRun(walk, sortedRun, spares.first, position, channel);
    SplitRun(walk, sortedRun + position, spares.second, n - position, channel);
    --walk.depth;
}

void BoxSplitter::Emit(Walk& walk, const std::int64_t sum[3], int n) {
    Leaf& leaf = leaves[static_cast<std::size_t>(walk.leaf++)];  // the tree has exactly 2^maxDepth leaves
    for (int c = 0; c < 3; ++c) leaf.sum[c] = sum[c];
    leaf.n = n;
    if (walk.reports) progress.Report(static_cast<double>(walk.leaf) / (1 << maxDepth));
}

void BoxSplitter::Merge() {
    auto add = [this](const std::int64_t sum[3], int n) { colors[static_cast<std::size_t>(colorCount++)] = MeanOf(sum, n); };
    if (maxDepth == 0) {
        add(leaves[0].sum, leaves[0].n);
        return;
    }
    const std::size_t boxes = std::size_t{1} << (maxDepth - 1);
    std::vector<std::int64_t> gain(boxes);
    for (std::size_t j = 0; j < boxes; ++j) {
        gain[j] = GainOfSplit(leaves[2 * j].sum, leaves[2 * j].n, leaves[2 * j + 1].sum, leaves[2 * j + 1].n);
    }
    const std::vector<bool> split = ChooseSplitBoxes(gain, static_cast<std::size_t>(maxColors) - boxes);
    for (std::size_t j = 0; j < boxes; ++j) {
        const Leaf& first = leaves[2 * j];
        const Leaf& second = leaves[2 * j + 1];
        if (split[j]) {
            add(first.sum, first.n);
            add(second.sum, second.n);
            continue;
        }
        const std::int64_t whole[3] = {first.sum[0] + second.sum[0], first.sum[1] + second.sum[1],
                                       first.sum[2] + second.sum[2]};
        add(whole, first.n + second.n);
    }
}

}  // namespace tintsort
