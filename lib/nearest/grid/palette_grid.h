// SPDX-License-Identifier: MIT
// The nearest entry through a grid over the colour cube, with exactly the
// answers of NearestPlain.
//
// Each cell of 8 x 8 x 8 colours has a list of the entries that can be nearest
// to some colour in it, built the first time a colour falls in it from the
// list of the cell of 32 around it, itself from the palette with repeated
// colours dropped (of equal colours the highest index wins everywhere). Each
// step keeps an entry unless another is found to beat it at every colour of
// the cell (candidate_lists.h); a colour's nearest entry is never beaten at
// that colour, so every list holds the nearest entry of each of its colours.
// Once the lists take their memory cap, a cell of 8 takes the list of its
// cell of 32 as it is.
//
// The answers come from blocks of 4 x 4 x 4 colours: the first time a colour
// falls in a block, the nearest entries of all its 64 colours are found among
// the candidates of its list, and every later colour there is one lookup.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "block_fill.h"
#include "candidate_lists.h"
#include "nearest/kernels/nearest_kernels.h"
#include "nearest/nearest_rule.h"
#include "pixels/rgb.h"

namespace tintsort {

class PaletteGrid {
public:
    // What the grid has done so far. Its cost is an estimate of the time the
    // lists and blocks took, in units of the exhaustive search: a pixel
    // compared with every place of a palette costs kMaxPaletteEntries units.
    struct Work {
        std::int64_t lookups = 0;   // colours looked up
        std::int64_t blocks = 0;    // blocks filled
        std::int64_t compared = 0;  // candidates compared while filling, over all colours filled
        std::int64_t lists = 0;     // lists built
        std::int64_t tests = 0;     // entries weighed while building lists
        std::int64_t cost = 0;      // of the lists and blocks
    };
    // The cost the lists and blocks may reach: `base` + `perLookup` x lookups.
    struct Budget {
        std::int64_t base = std::numeric_limits<std::int64_t>::max() / 2;
        std::int64_t perLookup = 0;
    };

    // Chunks the lists may take, 8 MiB (reserved, touched only as used):
    // photographs of 4 million pixels took up to 6,000, diffused up to 28,000,
    // all 2^24 colours up to 34,000. Past it a cell takes the list of the cell
    // around it (or the whole palette), which holds every entry its own would;
    // at 2 MiB a diffused photograph's blocks weighed 60 candidates each instead
    // of 3 and the grid lost to the exhaustive search.
    static constexpr std::size_t kMaxListChunks = std::size_t{1} << 16;

    // `count` entries, 1 to kMaxPaletteEntries; the lists stop at
    // `maxListChunks` chunks.
    PaletteGrid(const Rgb* entries, int count, std::size_t maxListChunks = kMaxListChunks);
    // The grid of another palette of `count` entries, as if made anew, in the
    // memory this one holds (fresh pages cost more than clearing them); the
    // budget stays.
    void Reset(const Rgb* entries, int count);

    void SetBudget(const Budget& allowed) { budget = allowed; }
    // indexes[i] = NearestPlain(entries, count, pixels[i]) for i below the
    // number returned: n, or fewer once the grid is over its budget.
    int FindNearest(const Rgb* pixels, int n, unsigned char* indexes);
    // The nearest entry of one colour; the caller counts its lookups with
    // CountLookups, so that a run of them keeps no count in memory.
    int Find(const Rgb& colour) { return Lookup(*this).Find(colour); }
    // Find with the places of the grid's tables in the caller's hands, which
    // fixes them for as long as it is kept: a kernel that also stores bytes
    // (which may alias anything) then keeps them in registers instead of
    // loading them again for each colour.
    class Lookup {
    public:
        Lookup() = default;
        explicit Lookup(PaletteGrid& of) : grid(&of), blocks(of.blocks.data()), answers(of.answers.get()) {}
        int Find(const Rgb& colour) const {
            const int block = BlockOf(colour);
            std::uint32_t at = blocks[static_cast<std::size_t>(block)];
            if (at == kUnfilled) at = grid->Fill(block);
            return answers[at + PlaceOf(colour)];
        }

    private:
        PaletteGrid* grid = nullptr;
        const std::uint32_t* blocks = nullptr;
        const unsigned char* answers = nullptr;
    };
    void CountLookups(std::int64_t n) { work.lookups += n; }
    bool OverBudget() const { return work.cost > budget.base + budget.perLookup * work.lookups; }

    const Work& Done() const { return work; }

private:
    static constexpr int kBlockBits = 8 - kBlockShift;
    static constexpr int kBlocks = 1 << 3 * kBlockBits;
    static constexpr std::uint32_t kUnfilled = 0xFFFFFFFF;

    static int BlockOf(const Rgb& c) {
        return c.red >> kBlockShift | (c.green >> kBlockShift) << kBlockBits | (c.blue >> kBlockShift) << 2 * kBlockBits;
    }
    static std::uint32_t PlaceOf(const Rgb& c) {
        constexpr int mask = (1 << kBlockShift) - 1;
        return static_cast<std::uint32_t>((c.red & mask) | (c.green & mask) << kBlockShift |
                                          (c.blue & mask) << 2 * kBlockShift);
    }
    std::uint32_t Fill(int block);
    // The list of the level's cell around `colour`: its first chunk in
    // `chunks` << 8 | (entries - 1).
    std::uint32_t List(int level, const int* colour);

    NearestTerms terms[kMaxPaletteEntries];  // by palette index
    KeepCandidatesKernel* keep;
    FillBlockKernel* fillBlock;

    std::vector<std::uint32_t> blocks;  // where each block's answers start in `answers`
    // One block of each index, for the blocks whose list has one entry, then
    // the blocks filled, in the order they were.
    std::unique_ptr<unsigned char[]> answers;
    std::size_t answersUsed;
    // The lists, the first of them the whole cube's: the palette without
    // repeated colours, each colour with its highest index. Room for all of
    // them is taken at once, so that the grid allocates nothing after it is
    // made.
    std::vector<EntryChunk> chunks;
    std::size_t listChunks;  // the most `chunks` grows to by a list
    std::uint32_t paletteList;
    std::vector<std::uint32_t> levels[2];
    Budget budget;
    Work work;
};

}  // namespace tintsort
