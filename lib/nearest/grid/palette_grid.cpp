// SPDX-License-Identifier: MIT
#include "palette_grid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace tintsort {

namespace {

// The levels of lists, by the width of their cells: 32 (built from the whole
// palette), then 8, whose lists fill the blocks. Measured on photographs,
// more levels cost more to build than their shorter lists save.
constexpr int kLevelShifts[] = {5, 3};
constexpr int kLevels = sizeof kLevelShifts / sizeof kLevelShifts[0];

constexpr std::uint32_t kUnbuiltList = 0xFFFFFFFF;

// Costs (PaletteGrid::Work) measured with AVX2 on photographs: a list costs
// about 7 pixels' exhaustive search plus 0.3 per entry weighed, a block about
// 1 plus 0.3 per candidate. Elsewhere both searches are slower by similar
// factors.
constexpr std::int64_t kListCost = 1900;
constexpr std::int64_t kListEntryCost = 75;
constexpr std::int64_t kBlockCost = 224;
constexpr std::int64_t kBlockCandidateCost = 80;

ColourBox BoxAround(const int* colour, int shift) {
    ColourBox box{};
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = colour[k] >> shift << shift;
        box.hi[k] = box.lo[k] + (1 << shift) - 1;
    }
    return box;
}

// A pixel and the byte after it as one word, red in the low byte.
std::uint32_t WordAt(const Rgb* pixel) {
    std::uint32_t word = 0;
    std::memcpy(&word, pixel, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = (word >> 24) | (word >> 8 & 0xFF00) | (word << 8 & 0xFF0000) | word << 24;
    }
    return word;
}

std::uint32_t WordOf(const Rgb& c) { return static_cast<std::uint32_t>(c.red | c.green << 8 | c.blue << 16); }

std::uint32_t ListCode(std::size_t firstChunk, int count) {
    return static_cast<std::uint32_t>(firstChunk << 8 | static_cast<std::size_t>(count - 1));
}

}  // namespace

PaletteGrid::PaletteGrid(const Rgb* entries, int count, std::size_t maxListChunks)
    : terms{}, keep(FirstUsable(kKeepCandidatesKernels)), fillBlock(FirstUsable(kFillBlockKernels)),
      answers(new unsigned char[(kMaxPaletteEntries + kBlocks) * std::size_t{kBlockColours}]), answersUsed(0),
      listChunks(maxListChunks), paletteList(0) {
    // A list is stored only below the cap, and holds at most kMaxChunks.
    chunks.reserve(listChunks + kMaxChunks);
    Reset(entries, count);
}

void PaletteGrid::Reset(const Rgb* entries, int count) {
    blocks.assign(kBlocks, kUnfilled);
    answersUsed = 0;
    chunks.clear();
    work = Work{};
    DeriveNearestTerms(entries, count, terms);
    // Sorted by colour, then index: the last of each run of one colour is the
    // one the nearest rule picks among them.
    std::uint32_t keys[kMaxPaletteEntries];
    for (int i = 0; i < count; ++i) {
        const Rgb& e = entries[i];
        keys[i] = static_cast<std::uint32_t>(e.red) << 24 | static_cast<std::uint32_t>(e.green << 16 | e.blue << 8 | i);
    }
    std::sort(keys, keys + count);
    EntryChunk palette[kMaxChunks];
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
        if (i + 1 < count && keys[i] >> 8 == keys[i + 1] >> 8) continue;
        const int index = static_cast<int>(keys[i] & 0xFF);
        SetEntry(palette, distinct++, MakeBoundEntry(entries[index], index));
    }
    PadChunks(palette, distinct);
    chunks.insert(chunks.end(), palette, palette + ChunksFor(distinct));
    paletteList = ListCode(0, distinct);
    for (int index = 0; index < kMaxPaletteEntries; ++index) {
        std::memset(answers.get() + answersUsed, index, kBlockColours);
        answersUsed += kBlockColours;
    }
    for (int level = 0; level < kLevels; ++level) {
        const int bits = 8 - kLevelShifts[level];
        levels[level].assign(std::size_t{1} << 3 * bits, kUnbuiltList);
    }
}

std::uint32_t PaletteGrid::List(int level, const int* colour) {
    const int shift = kLevelShifts[level];
    const int bits = 8 - shift;
    const auto cell = static_cast<std::size_t>(colour[0] >> shift | (colour[1] >> shift) << bits |
                                               (colour[2] >> shift) << 2 * bits);
    if (levels[level][cell] != kUnbuiltList) return levels[level][cell];
    const std::uint32_t parent = level > 0 ? List(level - 1, colour) : paletteList;
    if (chunks.size() >= listChunks) return levels[level][cell] = parent;
    const int count = static_cast<int>(parent & 0xFF) + 1;
    EntryChunk kept[kMaxChunks];
    const int keptCount = keep(BoxAround(colour, shift), chunks.data() + (parent >> 8), count, kept);
    const std::uint32_t code = ListCode(chunks.size(), keptCount);
    chunks.insert(chunks.end(), kept, kept + ChunksFor(keptCount));
    work.tests += count;
    ++work.lists;
    work.cost += kListCost + kListEntryCost * count;
    levels[level][cell] = code;
    return code;
}

std::uint32_t PaletteGrid::Fill(int block) {
    constexpr int mask = (1 << kBlockBits) - 1;
    const int corner[3] = {(block & mask) << kBlockShift, (block >> kBlockBits & mask) << kBlockShift,
                           (block >> 2 * kBlockBits & mask) << kBlockShift};
    const std::uint32_t list = List(kLevels - 1, corner);
    const int count = static_cast<int>(list & 0xFF) + 1;
    const EntryChunk* candidates = chunks.data() + (list >> 8);
    std::uint32_t at = 0;
    if (count == 1) {
        at = static_cast<std::uint32_t>(candidates[0].index[0] * kBlockColours);
    } else {
        NearestTerms chosen[kMaxPaletteEntries];
        for (int c = 0; c < count; ++c) chosen[c] = terms[EntryAt(candidates, c).index];
        at = static_cast<std::uint32_t>(answersUsed);
        answersUsed += kBlockColours;
        const Rgb colour{static_cast<unsigned char>(corner[0]), static_cast<unsigned char>(corner[1]),
                         static_cast<unsigned char>(corner[2])};
        fillBlock(chosen, count, colour, answers.get() + at);
        ++work.blocks;
        work.compared += std::int64_t{kBlockColours} * count;
        work.cost += kBlockCost + kBlockCandidateCost * count;
    }
    blocks[static_cast<std::size_t>(block)] = at;
    return at;
}

int PaletteGrid::FindNearest(const Rgb* pixels, int n, unsigned char* indexes) {
    constexpr std::uint32_t mask = (1u << kBlockBits) - 1;
    static_assert(kBlockShift == 2, "the place below gathers 2-bit fields by one multiplication");
    const std::int64_t before = work.lookups;
    // The tables' places as locals: the bytes stored below could alias the
    // members, which would then be loaded again at every pixel.
    const std::uint32_t* const table = blocks.data();
    const unsigned char* const answered = answers.get();
    for (int i = 0; i < n; ++i) {
        // Four bytes at once, but not past the last pixel.
        const std::uint32_t word = i + 1 < n ? WordAt(pixels + i) : WordOf(pixels[i]);
        const auto block = static_cast<int>((word >> kBlockShift & mask) |
                                            (word >> (8 + kBlockShift - kBlockBits) & mask << kBlockBits) |
                                            (word >> (16 + kBlockShift - 2 * kBlockBits) & mask << 2 * kBlockBits));
        // The low two bits of each channel, at bits 0, 8 and 16, moved to
        // 12, 14 and 16; the other products of the sum fall on other bits.
        const std::uint32_t place = (word & 0x030303u) * 0x1041u >> 12 & 0x3F;
        std::uint32_t at = table[block];
        if (at == kUnfilled) {
            at = Fill(block);
            work.lookups = before + i + 1;
            if (OverBudget()) {
                indexes[i] = answered[at + place];
                return i + 1;
            }
        }
        indexes[i] = answered[at + place];
    }
    work.lookups = before + n;
    return n;
}

}  // namespace tintsort
