// SPDX-License-Identifier: MIT
// Where the tintsort program's time goes on one picture: each stage of its
// work on a file (read, decode, palette, remap, PNG encoding, write) timed
// alone through the program's own functions, for each thread count given.
// Prints one Markdown table, seconds, the best of several runs.
//
//   bench_program_stages PICTURE [runs] [threads...]   default 3 runs,
//       threads 1 2 4 8
//
// The palette is timed cumulatively: the box split (or the network's
// training) alone, then with exact colours, then with refinement as well
// (the program's defaults). The remap is damped diffusion to the defaults'
// palette. The PNG encoding is the program's (the filter trials on a sample,
// then the picture); "final encode" is the picture alone with the filter
// whose file is smallest, so the trials cost the difference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "convert.h"
#include "decode.h"
#include "input_file.h"
#include "memory_budget.h"
#include "png_pieces.h"
#include "png_smallest.h"
#include "safe_output.h"

using namespace tintsort::program;

namespace {

double Best(int runs, const std::function<void()>& work) {
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Row {
    std::string name;
    std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_program_stages PICTURE [runs] [threads...]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<int> counts;
    for (int a = 3; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {1, 2, 4, 8};
    ReturnLargeBlocks();  // as the program does, before any thread
    PrepareSafeOutput();
    const std::string output = "/tmp/bench_program_stages." + std::to_string(::getpid()) + ".png";

    std::vector<Row> rows{{"read the file", {}},
                          {"decode", {}},
                          {"palette: box split", {}},
                          {"palette: box split, exact colours", {}},
                          {"palette: box split, exact colours, refined (default)", {}},
                          {"palette: network training", {}},
                          {"palette: network, exact colours, refined (--method neu)", {}},
                          {"remap, damped", {}},
                          {"PNG encoding (trials and final)", {}},
                          {"final encode alone", {}},
                          {"write the file", {}}};
    for (const int threads : counts) {
        std::vector<double> column;
        Bytes file;
        column.push_back(Best(runs, [&] { file = ReadInput(path); }));
        Picture picture;
        DecodeOptions decoding;
        decoding.threads = threads;
        column.push_back(Best(runs, [&] { picture = DecodePicture(file, decoding); }));
        const std::vector<tintsort_image> images{picture.Image()};
        Settings settings;
        settings.threads = threads;
        const auto palette = [&](tintsort_method method, bool exact, bool refined) {
            Settings s = settings;
            s.method = method;
            s.exactColours = exact;
            s.refinePasses = refined ? settings.refinePasses : 0;
            return Best(runs, [&] { Quantize(images, s, nullptr); });
        };
        column.push_back(palette(TINTSORT_METHOD_BOX_SPLIT, false, false));
        column.push_back(palette(TINTSORT_METHOD_BOX_SPLIT, true, false));
        column.push_back(palette(TINTSORT_METHOD_BOX_SPLIT, true, true));
        column.push_back(palette(TINTSORT_METHOD_NETWORK, false, false));
        column.push_back(palette(TINTSORT_METHOD_NETWORK, true, true));
        const Palette chosen = Quantize(images, settings, nullptr);
        IndexedPicture indexed{picture.width(), picture.height(), nullptr, chosen};
        column.push_back(Best(runs, [&] { indexed.indexes = Remap(picture, chosen, settings, nullptr); }));
        KeepUsedEntries(indexed);
        std::optional<EncodedPng> png;
        column.push_back(Best(runs, [&] { png.emplace(EncodeSmallestPng(indexed, std::nullopt, threads)); }));
        RowFilters smallest = kTrialFilters.front();
        std::size_t smallestBytes = std::numeric_limits<std::size_t>::max();
        for (const RowFilters filters : kTrialFilters) {
            const std::size_t bytes = EncodePiecewisePng(indexed, kDefaultCompressionLevel, filters, threads).Bytes().size();
            if (bytes < smallestBytes) {
                smallestBytes = bytes;
                smallest = filters;
            }
        }
        column.push_back(Best(runs, [&] { EncodePiecewisePng(indexed, kDefaultCompressionLevel, smallest, threads); }));
        column.push_back(Best(runs, [&] { WriteWhole(output, png->Bytes(), Existing::kReplace); }));
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r].seconds.push_back(column[r]);
    }
    std::remove(output.c_str());

    std::printf("| stage |");
    for (const int threads : counts) std::printf(" %d thread%s |", threads, threads > 1 ? "s" : "");
    std::printf("\n|---|");
    for (std::size_t c = 0; c < counts.size(); ++c) std::printf("---:|");
    std::printf("\n");
    for (const Row& row : rows) {
        std::printf("| %s |", row.name.c_str());
        for (const double s : row.seconds) std::printf(" %.4f |", s);
        std::printf("\n");
    }
    return 0;
}
