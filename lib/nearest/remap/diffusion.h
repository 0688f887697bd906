// SPDX-License-Identifier: MIT
// Floyd-Steinberg error diffusion in integers: rows top to bottom, each left
// to right; error in 16ths, 7 to the right, 3 below left, 5 below, 1 below
// right; the wanted colour is source + (error + 8) >> 4 clamped to 0..255.
// Damped diffusion runs the same rows with its own kernels (tintsort.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "diffusion_rows.h"
#include "nearest_mapper.h"
#include "pixels/rgb.h"

namespace tintsort {

class Diffusion {
public:
    // Rows of `width` pixels against `count` entries (1 to kMaxPaletteEntries),
    // for a picture of `pixels` pixels, Floyd-Steinberg or `damped`; `kernel`
    // is one of kDiffuseRowsKernels or kDampedRowsKernels to match, or null
    // for the first usable.
    Diffusion(const Rgb* entries, int count, int width, std::int64_t pixels, bool damped = false,
              DiffuseRowsKernel* kernel = nullptr);

    // How many rows one MapRows call may take: kMaxDiffusionRows for rows up
    // to kMaxGroupedWidth pixels, else one, which keeps the error rows of a
    // very wide picture to two.
    static constexpr int kMaxGroupedWidth = 1 << 16;
    int RowsAtOnce() const { return rowsAtOnce; }

    // Maps the next `count` rows of the picture (1 to RowsAtOnce()): rows[r]
    // is the r-th, its indexes at indexes + r x width; `above` and `below`
    // the source rows just outside them (DiffusionRows). Carries their error
    // to the row below them.
    void MapRows(const Rgb* const* rows, int count, unsigned char* indexes, const Rgb* above, const Rgb* below);
    // MapRows of one group of rows among several threads' groups: the error
    // comes from `errorsAbove` and goes to `errorsBelow` (each ErrorRowLanes()
    // long), as far as `link` says the rows around are.
    void MapLinkedRows(const Rgb* const* rows, int count, unsigned char* indexes, const Rgb* above, const Rgb* below,
                       std::int16_t* errorsAbove, std::int16_t* errorsBelow, const WavefrontLink& link);
    bool UsesGrid() const { return search.UsesGrid(); }
    std::size_t ErrorRowLanes() const { return kErrorLanes * (static_cast<std::size_t>(width) + 2); }

private:
    void FindSources(const Rgb* const* rows, int count, unsigned char* indexes);

    DiffusionColours colours;
    NearestFinder search;
    DiffuseRowsKernel* kernel;
    int width;
    int rowsAtOnce;
    // Damped only: the nearest entries of the source pixels, which its
    // kernels find in the indexes (away from the chain of errors, many at
    // once), through the search's grid while it has one, else this mapper.
    std::optional<NearestMapper> sources;
    std::unique_ptr<std::int16_t[]> errors;
    // The error each row of a call gathers, errorRows[r] for the r-th;
    // errorRows[0] holds what the rows before the call left it. A call writes
    // every place of its rows' error rows, so none is cleared between calls.
    std::int16_t* errorRows[kMaxDiffusionRows + 1];
};

}  // namespace tintsort
