// SPDX-License-Identifier: MIT
// The command line: options, their checks, and the texts of --help and
// --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "alpha.h"
#include "convert.h"

namespace tintsort::program {

struct Options {
    Settings settings;  // how each picture is made and written
    bool methodGiven = false;
    bool ditherGiven = false;  // --dither or --nofs
    bool classic = false;
    bool colorsGiven = false;
    int jobs = 0;  // 0: as many as the processors and the memory allow
    int threads = 0;  // --threads; 0: the processors the files at a time leave
    bool quiet = false;
    bool orient = true;  // --no-orientation: false
    std::optional<std::string> output;       // -o
    std::optional<std::string> outputDir;    // -d
    std::optional<std::string> suffix;       // --ext
    std::optional<std::string> paletteFile;  // --palette
    std::optional<std::string> mapFile;      // --map
    bool shared = false;
    std::optional<Colour> background;
    std::vector<std::string> files;
};

struct CommandLine {
    enum class Action { kRun, kHelp, kVersion, kUsageError } action = Action::kRun;
    Options options;
    std::string error;  // for kUsageError: what was wrong, one sentence
};

CommandLine ParseCommandLine(int argc, char** argv);

std::string HelpText();
std::string VersionText();

}  // namespace tintsort::program
