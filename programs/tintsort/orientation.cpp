// SPDX-License-Identifier: MIT
#include "orientation.h"

#include <array>
#include <cstring>

namespace tintsort::program {

namespace {

// Where the displayed picture's pixel (x, y) is stored: the stored pixel
// `origin + x * across + y * down` (pixel offsets), `origin` being the stored
// corner the displayed first pixel comes from.
struct Walk {
    bool fromLastColumn;
    bool fromLastRow;
    bool swapsAxes;    // displayed rows are stored columns
    int acrossSign;    // +1 or -1: along the displayed row
    int downSign;      // +1 or -1: down the displayed columns
};

// For tag values 2 to 8 (1 needs none).
constexpr std::array<Walk, 7> kWalks = {{
    {true, false, false, -1, +1},
    {true, true, false, -1, -1},
    {false, true, false, +1, -1},
    {false, false, true, +1, +1},
    {false, true, true, -1, +1},
    {true, true, true, -1, -1},
    {true, false, true, +1, -1},
}};

}  // namespace

Picture Oriented(Picture stored, int orientation) {
    if (orientation == kStoredOrientation) return stored;
    const Walk& walk = kWalks.at(static_cast<std::size_t>(orientation - 2));
    const std::ptrdiff_t w = stored.width();
    const std::ptrdiff_t h = stored.height();
    Picture shown(walk.swapsAxes ? Dimensions{h, w} : Dimensions{w, h}, stored.HasAlpha());
    if (shown.PixelCount() == 0) return shown;
    const std::ptrdiff_t origin = (walk.fromLastRow ? (h - 1) * w : 0) + (walk.fromLastColumn ? w - 1 : 0);
    const std::ptrdiff_t across = walk.acrossSign * (walk.swapsAxes ? w : 1);
    const std::ptrdiff_t down = walk.downSign * (walk.swapsAxes ? 1 : w);
    const std::uint8_t* from = stored.data();
    for (std::int32_t y = 0; y < shown.height(); ++y) {
        std::uint8_t* to = shown.Row(y);
        std::ptrdiff_t at = origin + y * down;
        const auto bytes = static_cast<std::size_t>(shown.PixelBytes());
        for (std::int32_t x = 0; x < shown.width(); ++x, at += across) {
            std::memcpy(to + bytes * static_cast<std::size_t>(x), from + static_cast<std::ptrdiff_t>(bytes) * at, bytes);
        }
    }
    return shown;
}

}  // namespace tintsort::program
