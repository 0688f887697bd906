// SPDX-License-Identifier: MIT
// The library's remap against the exhaustive search on 2560 x 1600 photographs:
// each sample scaled up (bilinear, then cropped to the size), mapped to its
// own box-split and network palettes and to palettes that suit a grid badly.
// Prints one Markdown row per picture and palette, medians of several runs,
// then the summary lines.
//
//   bench_remap [runs] [--tile | --own-size | --pictures DIR]   runs per
//       measurement, default 5; --tile repeats each sample instead of scaling
//       it, --own-size maps the samples as they are, --pictures maps the BMP
//       files of DIR as they are (bench/remap_pictures.sh makes photographs)
//       to their own palettes only
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp/bitmap.h"
#include "nearest/remap/diffusion.h"
#include "nearest/kernels/nearest_search.h"
#include "nearest/grid/palette_grid.h"
#include "tintsort.h"

using namespace tintsort;
using namespace tintsort::bmp;

namespace {

// Widens before multiplying, so that pixel offsets are computed in std::size_t and not in int.
std::size_t Size(int n) { return static_cast<std::size_t>(n); }

constexpr int kWidth = 2560;
constexpr int kHeight = 1600;
constexpr int kDefaultRuns = 5;
const char* const kSamples[] = {"astronaut.bmp", "chelsea.bmp", "coffee.bmp", "retina.bmp"};

// The pixels lie row after row without padding, width * height of them; the offsets computed below
// depend on that.
struct Picture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

// Exits with status 1 on failure, so a returned picture has been loaded. The pixels are copied
// because the bitmap goes away on return.
Picture Load(const std::string& path, const std::string& name) {
    Bitmap bitmap;
    if (!bitmap.Load(path.c_str())) {
        std::printf("\ncannot load %s\n", path.c_str());
        std::exit(1);
    }
    Picture p{name, static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), {}};
    p.pixels.assign(bitmap.pixels, bitmap.pixels + std::size_t{bitmap.width} * bitmap.height);
    return p;
}

// Scaled to cover width x height, then the middle cut out, as an image
// program resizes a photograph to fill a screen.
Picture Scale(const Picture& source, int width, int height) {
    Picture out{source.name, width, height, std::vector<Rgb>(Size(width) * Size(height))};
    // The larger ratio makes both sides cover the target. A 512 x 512 sample for 2560 x 1600 gives
    // max(5, 3.125) = 5, so it grows to 2560 x 2560, and 480 rows are cut off at the top and as
    // many at the bottom.
    const double factor = std::max(double(width) / source.width, double(height) / source.height);
    const double left = (source.width * factor - width) / 2;
    const double top = (source.height * factor - height) / 2;
    for (int y = 0; y < height; ++y) {
        // The halves line up pixel centres rather than corners. With factor 5 and top 480, row 0
        // reads from 480.5 / 5 - 0.5 = 95.6: row 95 with weight 0.4 and row 96 with weight 0.6.
        // The clamp keeps positions at the border inside the source.
        const double sy = std::clamp((y + top + 0.5) / factor - 0.5, 0.0, source.height - 1.0);
        const int y0 = int(sy);
        // On the last row there is no next one, so it is paired with itself.
        const int y1 = std::min(y0 + 1, source.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            const double sx = std::clamp((x + left + 0.5) / factor - 0.5, 0.0, source.width - 1.0);
            const int x0 = int(sx);
            const int x1 = std::min(x0 + 1, source.width - 1);
            const double fx = sx - x0;
            // The address of red serves as the start of three channel bytes, so this relies on
            // red, green and blue being adjacent in Rgb.
            auto at = [&](int xx, int yy) { return &source.pixels[Size(yy) * Size(source.width) + Size(xx)].red; };
            unsigned char* to = &out.pixels[Size(y) * Size(width) + Size(x)].red;
            for (int c = 0; c < 3; ++c) {
                const double v = (1 - fy) * ((1 - fx) * at(x0, y0)[c] + fx * at(x1, y0)[c]) +
                                 fy * ((1 - fx) * at(x0, y1)[c] + fx * at(x1, y1)[c]);
                // Adding a half before truncation rounds to nearest; the blend never exceeds 255,
                // so the result fits a byte.
                to[c] = static_cast<unsigned char>(v + 0.5);
            }
        }
    }
    return out;
}

// The sample repeated row after row, as bench_pixels.cpp does: no colours
// but the sample's.
Picture Tile(const Picture& source, int width, int height) {
    // The source is read as one long run of pixels, so rows shift unless its width divides the
    // target's: with 600 columns, a row of 2560 ends 160 pixels into the fifth source row, and the
    // next starts there.
    Picture out{source.name, width, height, std::vector<Rgb>(Size(width) * Size(height))};
    for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = source.pixels[i % source.pixels.size()];
    return out;
}

// The image only points at the picture's pixels, so the picture must outlive it and keep its
// vector unchanged.
tintsort_image ImageOf(const Picture& p) {
    return {p.pixels.data(), p.width, p.height, std::ptrdiff_t(p.width) * 3, TINTSORT_LAYOUT_RGB};
}

// The library writes the palette as bytes, straight into the Rgb entries from the first one's red
// onwards.
std::vector<Rgb> Quantized(const Picture& p, tintsort_method method) {
    const tintsort_image image = ImageOf(p);
    std::vector<Rgb> palette(TINTSORT_PALETTE_SIZE);
    if (tintsort_quantize(&image, 1, method, nullptr, &palette[0].red) != TINTSORT_OK) std::exit(1);
    return palette;
}

// Each mean is truncated to a whole value. The picture must have at least one pixel, as the sums
// are divided by the count.
Rgb MeanColour(const Picture& p) {
    double sum[3] = {};
    for (const Rgb& c : p.pixels) {
        sum[0] += c.red;
        sum[1] += c.green;
        sum[2] += c.blue;
    }
    const double n = double(p.pixels.size());
    return Rgb{static_cast<unsigned char>(sum[0] / n), static_cast<unsigned char>(sum[1] / n),
               static_cast<unsigned char>(sum[2] / n)};
}

// 256 distinct colours packed 8 x 8 x 4 from `corner` (clamped into the cube).
std::vector<Rgb> Packed(Rgb corner) {
    std::vector<Rgb> out;
    // The limits are 255 - 7 for red and green and 255 - 3 for blue, so adding the offsets cannot
    // pass 255. A red of 254 is moved down to 248 and spans 248 to 255, which keeps all 256
    // colours distinct.
    const int r0 = std::min<int>(corner.red, 248), g0 = std::min<int>(corner.green, 248), b0 = std::min<int>(corner.blue, 252);
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 4; ++b) out.push_back(Rgb{static_cast<unsigned char>(r0 + r), static_cast<unsigned char>(g0 + g), static_cast<unsigned char>(b0 + b)});
        }
    }
    return out;
}

// The flag decides which palettes enter the summary's medians; the others count only towards the
// worst ratios and the equality check.
struct NamedPalette {
    std::string name;
    std::vector<Rgb> entries;
    bool own;  // built from the picture by a quantizer
};

// The quantizers see the original picture, while the mean comes from the one that is mapped. The
// first two entries are the picture's own palettes, and ownOnly stops after them.
std::vector<NamedPalette> PalettesFor(const Picture& original, const Picture& scaled, bool ownOnly) {
    const Rgb mean = MeanColour(scaled);
    // Red is the outermost loop in Packed, so the first 128 colours are half a cluster: reds 40 to
    // 43 with all eight greens and four blues. The other cluster gives its first half likewise,
    // for 256 in total.
    std::vector<Rgb> two = Packed(Rgb{40, 40, 200});
    two.resize(128);
    const std::vector<Rgb> other = Packed(Rgb{200, 180, 30});
    two.insert(two.end(), other.begin(), other.begin() + 128);
    std::vector<NamedPalette> own = {
        {"box split", Quantized(original, TINTSORT_METHOD_BOX_SPLIT), true},
        {"network", Quantized(original, TINTSORT_METHOD_NETWORK), true},
    };
    if (ownOnly) return own;
    return {
        own[0],
        own[1],
        {"256 equal", std::vector<Rgb>(TINTSORT_PALETTE_SIZE, mean), false},
        {"cluster at the mean", Packed(Rgb{static_cast<unsigned char>(std::max(0, mean.red - 4)),
                                           static_cast<unsigned char>(std::max(0, mean.green - 4)),
                                           static_cast<unsigned char>(std::max(0, mean.blue - 2))}),
         false},
        {"cluster in a corner", Packed(Rgb{0, 0, 0}), false},
        {"two clusters", two, false},
    };
}

// Returns the middle time, which one slow run hardly moves. With an even count it is the upper of
// the two middle ones, the third smallest of four. Needs runs of at least 1, which main ensures.
double Seconds(const std::function<void()>& run, int runs) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void ExhaustiveDiffusion(const Picture& p, const std::vector<Rgb>& palette, unsigned char* out) {
    // A picture of no pixels as far as the choice goes: the exhaustive search
    // throughout, rows in groups as the library's remap hands them over.
    Diffusion diffusion(palette.data(), int(palette.size()), p.width, 0);
    // One Diffusion object goes through the whole picture from top to bottom, a group of rows at a
    // time; the last group may be shorter.
    for (int y = 0; y < p.height; y += diffusion.RowsAtOnce()) {
        const int n = std::min(diffusion.RowsAtOnce(), p.height - y);
        const Rgb* rows[kMaxDiffusionRows];
        for (int r = 0; r < n; ++r) rows[r] = p.pixels.data() + Size(y + r) * Size(p.width);
        // Besides the group, MapRows gets the source rows just before and just after it. At the
        // picture's edges, where there is none, the first or last row stands in, so the pointers
        // stay inside the pixels.
        diffusion.MapRows(rows, n, out + Size(y) * Size(p.width), p.pixels.data() + Size(std::max(y - 1, 0)) * Size(p.width),
                          p.pixels.data() + Size(std::min(y + n, p.height - 1)) * Size(p.width));
    }
}

// Takes its argument by value, so the caller's order is kept. Unlike Seconds it averages the two
// middle values of an even count: 1, 2, 3, 10 gives 2.5. An empty list gives 0, as when a
// directory holds no pictures.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1. The mode is looked for in the
    // second argument only, so a run count has to come before it.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool tile = mode == "--tile";
    const bool ownSize = mode == "--own-size";
    const bool pictures = mode == "--pictures" && argc > 3;
    // Paths and names of the pictures.
    std::vector<std::pair<std::string, std::string>> files;
    if (pictures) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[3])) {
            if (entry.path().extension() == ".bmp") files.emplace_back(entry.path().string(), entry.path().stem().string());
        }
        // Directory iteration has no specified order; sorting keeps the rows of two reports in the
        // same order.
        std::sort(files.begin(), files.end());
    } else {
        for (const char* sample : kSamples) files.emplace_back(std::string(TINTSORT_SAMPLES) + "/" + sample, sample);
    }
    std::printf("%s; median of %d runs; ns per pixel; build = lists and blocks (the grid's first pass over "
                "the picture less its second, fastest of the runs); candidates compared while filling blocks, per "
                "colour of a block filled and per pixel of the picture\n\n",
                pictures  ? "pictures at their own size"
                : ownSize ? "samples at their own size"
                : tile  ? "2560 x 1600, samples repeated"
                        : "2560 x 1600, samples scaled",
                runs);
    std::printf("| picture | palette | exhaustive | remap | remap / exhaustive | build (ms) | lists | blocks | "
                "candidates per colour filled | candidates per pixel | diffusion exhaustive | diffusion remap | damped remap |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<double> own, diffusionOwn, dampedOwn;
    double ownMax = 0, ratioMax = 0, diffusionRatioMax = 0;
    // Stays true only while each undamped remap gives the same indexes as the exhaustive search;
    // it also decides the exit status.
    bool same = true;
    for (const auto& [path, sample] : files) {
        const Picture original = Load(path, sample);
        const Picture picture = ownSize || pictures ? original : tile ? Tile(original, kWidth, kHeight) : Scale(original, kWidth, kHeight);
        const auto n = double(picture.pixels.size());
        const tintsort_image image = ImageOf(picture);
        for (const NamedPalette& palette : PalettesFor(original, picture, pictures)) {
            const int count = int(palette.entries.size());
            const unsigned char* colours = &palette.entries[0].red;
            std::vector<unsigned char> expected(picture.pixels.size()), got(picture.pixels.size());
            // The search is built inside the timed call, so its set-up is counted, just as
            // tintsort_remap is handed the palette afresh on each call.
            const double exhaustive = Seconds([&] {
                NearestSearch(palette.entries.data(), count).FindNearest(picture.pixels.data(), int(n), expected.data());
            }, runs);
            const double remap = Seconds([&] {
                tintsort_remap(&image, colours, count, TINTSORT_DITHER_NONE, nullptr, got.data());
            }, runs);
            // Has to come before the grid passes, which overwrite got, and before the exhaustive
            // diffusion, which reuses expected.
            same = same && got == expected;
            double firstPass = 1e9, secondPass = 1e9;
            PaletteGrid::Work work;
            for (int r = 0; r < runs; ++r) {
                // A new grid for each run makes the first pass build its lists and blocks again;
                // the second pass over the same pixels finds them ready, so the difference is the
                // cost of building.
                PaletteGrid grid(palette.entries.data(), count);
                auto start = std::chrono::steady_clock::now();
                grid.FindNearest(picture.pixels.data(), int(n), got.data());
                firstPass = std::min(firstPass, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                // Read between the passes, so the counts belong to the first one alone.
                work = grid.Done();
                start = std::chrono::steady_clock::now();
                grid.FindNearest(picture.pixels.data(), int(n), got.data());
                secondPass = std::min(secondPass, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            const double diffusionExhaustive = Seconds([&] { ExhaustiveDiffusion(picture, palette.entries, expected.data()); }, runs);
            const double diffusionRemap = Seconds([&] {
                tintsort_remap(&image, colours, count, TINTSORT_DITHER_FLOYD_STEINBERG, nullptr, got.data());
            }, runs);
            same = same && got == expected;
            // Damped diffusion has no exhaustive counterpart here, so its result is timed but not
            // compared.
            const double dampedRemap = Seconds([&] {
                tintsort_remap(&image, colours, count, TINTSORT_DITHER_DAMPED, nullptr, got.data());
            }, runs);
            // Seconds for the picture become nanoseconds per pixel: 0.008192 s over 4,096,000
            // pixels is 2 ns.
            const double perPixel = remap / n * 1e9;
            if (palette.own) {
                own.push_back(perPixel);
                diffusionOwn.push_back(diffusionRemap / n * 1e9);
                dampedOwn.push_back(dampedRemap / n * 1e9);
                ownMax = std::max(ownMax, perPixel);
            }
            ratioMax = std::max(ratioMax, remap / exhaustive);
            diffusionRatioMax = std::max(diffusionRatioMax, diffusionRemap / diffusionExhaustive);
            // Blocks are filled whole, so this is the number of colours worked out, whether or not
            // the picture uses them. It can be 0, hence the test before the division below.
            const double filled = double(work.blocks) * kBlockColours;
            // The thirteen values must stay in the order of the header printed above.
            std::printf("| %s | %s | %.2f | %.2f | %.2f | %.2f | %lld | %lld | %.2f | %.2f | %.2f | %.2f | %.2f |\n", sample.c_str(),
                        palette.name.c_str(), exhaustive / n * 1e9, perPixel, remap / exhaustive,
                        (firstPass - secondPass) * 1e3, static_cast<long long>(work.lists),
                        static_cast<long long>(work.blocks), filled > 0 ? double(work.compared) / filled : 0.0,
                        double(work.compared) / n,
                        diffusionExhaustive / n * 1e9, diffusionRemap / n * 1e9, dampedRemap / n * 1e9);
            // Shows each row as soon as it is measured, even when the output goes to a file or a
            // pipe.
            std::fflush(stdout);
        }
    }
    std::printf("\nremap with the pictures' own palettes: median %.2f ns per pixel, slowest %.2f\n", Median(own), ownMax);
    std::printf("Floyd-Steinberg with the pictures' own palettes: median %.2f ns per pixel\n", Median(diffusionOwn));
    std::printf("damped diffusion with the pictures' own palettes: median %.2f ns per pixel\n", Median(dampedOwn));
    std::printf("slowest remap over exhaustive, every palette: %.2f; with diffusion: %.2f\n", ratioMax, diffusionRatioMax);
    std::printf("every remap equal to the exhaustive search: %s\n", same ? "yes" : "NO");
    // A mismatch gives status 1, so a script can use the run as a check as well as a measurement.
    return same ? 0 : 1;
}
