// SPDX-License-Identifier: MIT
#include "alpha_remap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nearest/remap/diffusion_rows.h"
#include "nearest/remap/nearest_mapper.h"
#include "nearest/remap/remap.h"

namespace tintsort {

namespace {

// Progress reports per call, at most.
constexpr int kReports = 128;

// A pixel's four values in a row buffer.
void ReadRgbaRow(const ImageView& image, int y, Rgb* colours, unsigned char* alphas, Rgba* out) {
    image.ReadRow(y, 0, image.width, colours);
    if (image.HasAlpha()) {
        image.ReadAlpha(y, 0, image.width, alphas);
    } else {
        std::fill(alphas, alphas + image.width, 255);
    }
    for (int x = 0; x < image.width; ++x) out[x] = Rgba{colours[x].red, colours[x].green, colours[x].blue, alphas[x]};
}

// The nearest entries of every class: the opaque ones through the library's
// chooser of the opaque entries, the others exhaustively by D.
class ClassedNearest {
public:
    // `oneAtATime` for diffusion, which looks colours up one by one.
    ClassedNearest(const Rgba* entries, int count, std::int64_t pixels, bool oneAtATime)
        : palette(entries, count), transparentIndex(palette.Nearest(Rgba{0, 0, 0, 0}, kTransparent)) {
        const int opaqueCount = palette.sizes[kOpaque];
        for (int k = 0; k < opaqueCount; ++k) {
            const Rgba& e = entries[palette.members[kOpaque][k]];
            opaque[k] = Rgb{e.red, e.green, e.blue};
        }
        if (opaqueCount > 0 && oneAtATime) finder = std::make_unique<NearestFinder>(opaque, opaqueCount, pixels);
        if (opaqueCount > 0 && !oneAtATime) mapper = std::make_unique<NearestMapper>(opaque, opaqueCount, pixels);
    }

    // Every transparent pixel's entry: D from alpha 0 does not depend on colour.
    int Transparent() const { return transparentIndex; }
    int One(const Rgba& colour, AlphaClass pixelClass) {
        if (pixelClass == kTransparent) return transparentIndex;
        // Alpha in the top byte: no key of an opaque or translucent colour is 0.
        const std::uint32_t key = std::uint32_t{colour.alpha} << 24 | std::uint32_t{colour.red} << 16 |
                                  std::uint32_t{colour.green} << 8 | colour.blue;
        const std::size_t slot = (key * std::uint32_t{2654435761u}) >> (32 - kAnswerBits);
        if (answerKeys[slot] == key) return answers[slot];
        const int index = pixelClass == kOpaque && finder
                              ? palette.members[kOpaque][finder->Find(Rgb{colour.red, colour.green, colour.blue})]
                              : palette.Nearest(colour, pixelClass);
        answerKeys[slot] = key;
        answers[slot] = static_cast<unsigned char>(index);
        return index;
    }
    // The opaque ones of a row at once, the others one by one.
    void Row(const Rgba* row, int width, Rgb* gathered, unsigned char* found, unsigned char* indexes) {
        int n = 0;
        for (int x = 0; x < width; ++x) {
            const AlphaClass pixelClass = ClassOf(row[x].alpha);
            if (pixelClass == kOpaque && mapper) {
                gathered[n++] = Rgb{row[x].red, row[x].green, row[x].blue};
            } else {
                indexes[x] = static_cast<unsigned char>(One(row[x], pixelClass));
            }
        }
        if (n == 0) return;
        mapper->FindNearest(gathered, n, found);
        for (int x = 0, k = 0; x < width; ++x) {
            if (row[x].alpha == 255) indexes[x] = static_cast<unsigned char>(palette.members[kOpaque][found[k++]]);
        }
    }
    void Found(std::int64_t lookups) {
        if (finder) finder->Found(lookups);
    }
    const ClassedPalette palette;

private:
    // The last answers by colour (key 0: none), a slot for each of 2^12
    // hashes: a diffused icon asks for its own colours again and again (each
    // pixel's before its error, and where no error is left), and an answer
    // depends on the colour alone.
    static constexpr int kAnswerBits = 12;
    std::vector<std::uint32_t> answerKeys = std::vector<std::uint32_t>(std::size_t{1} << kAnswerBits, 0);
    std::vector<unsigned char> answers = std::vector<unsigned char>(std::size_t{1} << kAnswerBits, 0);
    int transparentIndex;
    Rgb opaque[kMaxPaletteEntries];
    // On the heap rather than in optionals: GCC at -O1 with the sanitizers
    // took optional's emplace for a read of the grid's pointer before it is set.
    std::unique_ptr<NearestMapper> mapper;
    std::unique_ptr<NearestFinder> finder;
};

int Clamp(int value, int low, int high) { return std::min(high, std::max(low, value)); }

// One row's diffusion; `here` holds the error the row received (4 lanes a
// pixel, from lane 4), `below` gathers what it sends to the next row.
struct DiffusionStep {
    const Rgba* above;  // the rows around `row`, `row` itself past the picture's edge
    const Rgba* row;
    const Rgba* under;
    const unsigned char* rowAlphas;
    const unsigned char* nextAlphas;  // null on the last row
    int width;
    bool damped;
    std::int32_t* here;
    std::int32_t* below;
};

void DiffuseRow(const DiffusionStep& step, ClassedNearest& nearest, unsigned char* indexes) {
    for (int x = 0; x < step.width; ++x) {
        const Rgba& source = step.row[x];
        const AlphaClass pixelClass = ClassOf(source.alpha);
        if (pixelClass == kTransparent) {
            indexes[x] = static_cast<unsigned char>(nearest.Transparent());
            continue;
        }
        const int channels = pixelClass == kOpaque ? 3 : 4;
        const int values[4] = {source.red, source.green, source.blue, source.alpha};
        const std::int32_t* received = step.here + 4 * (x + 1);
        int wanted[4] = {source.red, source.green, source.blue, source.alpha};
        if (step.damped) {
            const int own = nearest.One(source, pixelClass);
            const DampedClass kind = DampedClassOf(step.above, step.row, step.under, step.width, x, pixelClass == kTranslucent);
            if (AlphaDistance(source, nearest.palette.entries[own]) / kOpaqueDistanceScale <= DampedQuiet(kind)) {
                indexes[x] = static_cast<unsigned char>(own);
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                wanted[c] = Clamp(values[c] + DampedShare(received[c], DampedKneeOf(kind)), 0, 255);
            }
        } else {
            for (int c = 0; c < channels; ++c) wanted[c] = Clamp(values[c] + ((received[c] + 8) >> 4), 0, 255);
        }
        if (pixelClass == kTranslucent) wanted[3] = Clamp(wanted[3], 1, 254);
        const Rgba colour{static_cast<unsigned char>(wanted[0]), static_cast<unsigned char>(wanted[1]),
                          static_cast<unsigned char>(wanted[2]), static_cast<unsigned char>(wanted[3])};
        const int index = nearest.One(colour, pixelClass);
        indexes[x] = static_cast<unsigned char>(index);
        const Rgba& entry = nearest.palette.entries[index];
        const int entryValues[4] = {entry.red, entry.green, entry.blue, entry.alpha};
        // Shares to the right, below left, below and below right, each only
        // to a neighbour of the same class.
        const bool right = x + 1 < step.width && ClassOf(step.rowAlphas[x + 1]) == pixelClass;
        const bool belowLeft = step.nextAlphas && x > 0 && ClassOf(step.nextAlphas[x - 1]) == pixelClass;
        const bool belowHere = step.nextAlphas && ClassOf(step.nextAlphas[x]) == pixelClass;
        const bool belowRight = step.nextAlphas && x + 1 < step.width && ClassOf(step.nextAlphas[x + 1]) == pixelClass;
        for (int c = 0; c < channels; ++c) {
            const int e = wanted[c] - entryValues[c];
            if (right) step.here[4 * (x + 2) + c] += 7 * e;
            if (belowLeft) step.below[4 * x + c] += 3 * e;
            if (belowHere) step.below[4 * (x + 1) + c] += 5 * e;
            if (belowRight) step.below[4 * (x + 2) + c] += e;
        }
    }
}

// The mixed picture: row by row, with or without diffusion.
bool MapClassed(const ImageView& image, const Rgba* entries, int count, tintsort_dither dither, Progress& progress,
                unsigned char* indexes) {
    const auto width = static_cast<std::size_t>(image.width);
    ClassedNearest nearest(entries, count, image.PixelCount(), dither != TINTSORT_DITHER_NONE);
    std::vector<Rgb> colours(width);
    std::vector<Rgb> gathered(width);
    std::vector<unsigned char> found(width);
    std::vector<Rgba> previous(width), row(width), next(width);
    std::vector<unsigned char> rowAlphas(width), nextAlphas(width);
    std::vector<std::int32_t> here(4 * (width + 2)), below(4 * (width + 2));
    const int rowsPerReport = std::max(1, image.height / kReports);
    ReadRgbaRow(image, 0, colours.data(), rowAlphas.data(), row.data());
    for (int y = 0; y < image.height; ++y) {
        const bool last = y + 1 == image.height;
        if (!last) ReadRgbaRow(image, y + 1, colours.data(), nextAlphas.data(), next.data());
        unsigned char* out = indexes + static_cast<std::size_t>(y) * width;
        if (dither == TINTSORT_DITHER_NONE) {
            nearest.Row(row.data(), image.width, gathered.data(), found.data(), out);
        } else {
            std::fill(below.begin(), below.end(), 0);
            DiffuseRow(DiffusionStep{y == 0 ? row.data() : previous.data(), row.data(), last ? row.data() : next.data(),
                                     rowAlphas.data(), last ? nullptr : nextAlphas.data(), image.width,
                                     dither == TINTSORT_DITHER_DAMPED, here.data(), below.data()},
                       nearest, out);
            nearest.Found(image.width);
            here.swap(below);
        }
        previous.swap(row);
        row.swap(next);
        rowAlphas.swap(nextAlphas);
        const int done = y + 1;
        const bool report = done % rowsPerReport == 0 || last;
        if (report && progress.Report(static_cast<double>(done) / image.height)) return false;
    }
    return true;
}

bool EveryPixelOpaque(const ImageView& image) {
    if (!image.HasAlpha()) return true;
    std::vector<unsigned char> alphas(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        image.ReadAlpha(y, 0, image.width, alphas.data());
        if (std::any_of(alphas.begin(), alphas.end(), [](unsigned char a) { return a != 255; })) return false;
    }
    return true;
}

}  // namespace

bool AlphaRemap(const ImageView& image, const Rgba* entries, int count, tintsort_dither dither, Progress& progress,
                unsigned char* indexes, int threads) {
    if (image.width == 0 || image.height == 0) return !progress.Report(1.0);
    const ClassedPalette palette(entries, count);
    if (palette.sizes[kOpaque] > 0 && EveryPixelOpaque(image)) {
        // Opaque pixels meet only the opaque entries: the remap of those, as
        // without alpha, its indexes turned into the palette's.
        Rgb opaque[kMaxPaletteEntries];
        for (int k = 0; k < palette.sizes[kOpaque]; ++k) {
            const Rgba& e = entries[palette.members[kOpaque][k]];
            opaque[k] = Rgb{e.red, e.green, e.blue};
        }
        if (!Remap(image, opaque, palette.sizes[kOpaque], dither, progress, indexes, threads)) return false;
        const std::size_t size = static_cast<std::size_t>(image.PixelCount());
        for (std::size_t i = 0; i < size; ++i) indexes[i] = static_cast<unsigned char>(palette.members[kOpaque][indexes[i]]);
        return true;
    }
    return MapClassed(image, entries, count, dither, progress, indexes);
}

}  // namespace tintsort
