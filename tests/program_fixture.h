// SPDX-License-Identifier: MIT
// The two built programs as the end-to-end tests see them: their names, the
// outputs they print (from the programs' own texts), and a fixture that runs
// one in a scratch directory.
// Targets that include this define TINTSORT_OCT and TINTSORT_NEU as the paths
// of the built programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"
#include "texts.h"

using namespace tintsort;
using namespace tintsort::bmp;
using namespace tintsort::classic;

// Whether this build runs under the address sanitizer, whose shadow memory
// needs far more address space than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct Program {
    const char* path;
    const char* label;

    std::string PaletteFile() const { return RunNamesFor(label).paletteFile; }
    std::string PictureFile() const { return RunNamesFor(label).pictureFile; }
    std::string Banner() const { return RunNamesFor(label).banner; }
    std::string Success() const { return kLoading + Banner() + kProducing; }
    // The whole output of a run whose load failed after printing `message`.
    static std::string Refused(const std::string& path, const std::string& message) {
        return kLoading + message + WithPath(kCannotOpen, path);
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
    RunResult Run(const std::vector<std::string>& args, const ChildLimits& limits = {}) const {
        return RunProgram(GetParam().path, args, dir.path(), limits);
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
