// SPDX-License-Identifier: MIT
// The two built programs as the end-to-end tests see them: their names, the
// messages they print, and a fixture that runs one in a scratch directory.
// Targets that include this define TINTSORT_OCT and TINTSORT_NEU as the paths
// of the built programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

using namespace tintsort;

struct Program {
    const char* path;
    const char* label;

    std::string PaletteFile() const { return "!" + std::string(label) + "!.act"; }
    std::string PictureFile() const { return "!" + std::string(label) + "!.bmp"; }
    std::string Banner() const { return "Color quantization using " + std::string(label) + "...\n"; }
    std::string Success() const { return "Loading bitmap...\n" + Banner() + "Produce output file...\n"; }
    // The whole output of a run whose load failed after printing `message`.
    static std::string Refused(const std::string& path, const std::string& message) {
        return "Loading bitmap...\n" + message + "Cannot open file: " + path + "\n";
    }
};

inline void PrintTo(const Program& p, std::ostream* out) { *out << p.label; }

inline const Program kPrograms[] = {{TINTSORT_OCT, "OctQuant"}, {TINTSORT_NEU, "NeuQuant"}};

inline std::string ProgramName(const testing::TestParamInfo<Program>& p) { return p.param.label; }

class ProgramTest : public testing::TestWithParam<Program> {
protected:
    std::string Label() const { return GetParam().label; }
    std::string PaletteFile() const { return GetParam().PaletteFile(); }
    std::string PictureFile() const { return GetParam().PictureFile(); }
    std::string Banner() const { return GetParam().Banner(); }
    std::string Success() const { return GetParam().Success(); }
    RunResult Run(const std::vector<std::string>& args, std::uint64_t addressSpaceLimit = 0) const {
        return RunProgram(GetParam().path, args, dir.path(), addressSpaceLimit);
    }
    void ExpectNoOutputFiles() const {
        EXPECT_FALSE(FileExists(dir / PaletteFile()));
        EXPECT_FALSE(FileExists(dir / PictureFile()));
    }

    ScratchDir dir;
};

// The red-green-blue triples of a colour-table file.
std::vector<Rgb> ColourTable(const Bytes& act);

// Checks the files of a successful run in `dir`: a 768-byte colour table and a
// width x rows picture, stored as the programs store it, whose every pixel is
// one of the table's colours.
void ExpectCompleteOutput(const Program& program, const ScratchDir& dir, std::uint32_t width, std::uint32_t rows);
