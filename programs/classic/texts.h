// SPDX-License-Identifier: MIT
// Every text the classic programs print and the names of the files they
// write, defined once for the programs, their tests and fuzz targets, and,
// read by cmake/program_texts.cmake, for the documentation check and the CI
// scripts. Keep each text on one line as `inline constexpr char kName[] =
// "...";` (%s is the path) or, where it holds the quantizer's label, as a
// field of RunNamesFor.
#pragma once

#include <string>

#include "bmp/bitmap_texts.h"

namespace tintsort::classic {

inline constexpr char kUsage[] = "Usage: Tintsort <filename.bmp>\n";
inline constexpr char kLoading[] = "Loading bitmap...\n";
inline constexpr char kCannotOpen[] = "Cannot open file: %s\n";
inline constexpr char kProducing[] = "Produce output file...\n";
inline constexpr char kNotEnoughMemory[] = "Not enough memory!\n";
inline constexpr char kCannotCreatePalette[] = "Cannot create pal file!";
inline constexpr char kCannotWritePalette[] = "Cannot write pal file!";

// The texts that name the quantizer a program is linked with.
struct RunNames {
    std::string banner;       // printed before quantizing, with its line break
    std::string paletteFile;  // output colour table
    std::string pictureFile;  // output picture
};

inline RunNames RunNamesFor(const std::string& label) {
    return {
        .banner = "Color quantization using " + label + "...\n",
        .paletteFile = "!" + label + "!.act",
        .pictureFile = "!" + label + "!.bmp",
    };
}

}  // namespace tintsort::classic
