// SPDX-License-Identifier: MIT
#include "program_fixture.h"

#include <algorithm>

#include "bmp/bitmap.h"

using namespace tintsort;

std::vector<Rgb> ColourTable(const Bytes& act) {
    std::vector<Rgb> out;
    // Testing i + 2 rather than size() - 2 keeps an empty file from wrapping round, and drops one
    // or two leftover bytes; 768 bytes give 256 colours.
    for (std::size_t i = 0; i + 2 < act.size(); i += 3) out.push_back(Rgb{act[i], act[i + 1], act[i + 2]});
    return out;
}

void ExpectCompleteOutput(const Program& program, const ScratchDir& dir, std::uint32_t width, std::uint32_t rows) {
    const Bytes act = ReadFile(dir / program.PaletteFile());
    ASSERT_EQ(act.size(), 768u);
    const Bytes bmp = ReadFile(dir / program.PictureFile());
    const auto stride = static_cast<std::uint64_t>(RowStride(width));
    // 54 is BMP's 14-byte file header plus its 40-byte info header. Stopping here on a short file
    // keeps the reads at 18 and 22 inside it.
    ASSERT_EQ(bmp.size(), 54 + stride * rows);
    EXPECT_EQ(Le32(bmp, 18), width);
    EXPECT_EQ(Le32(bmp, 22), rows);
    const std::vector<Rgb> palette = ColourTable(act);
    for (const Rgb& p : DecodeWrittenBmp(bmp)) {
        // Fatal, so a wrong picture reports its first stray pixel, not thousands.
        ASSERT_NE(std::find(palette.begin(), palette.end(), p), palette.end());
    }
}
