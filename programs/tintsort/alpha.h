// SPDX-License-Identifier: MIT
// Transparency put over the colour of --background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tintsort::program {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// "#rrggbb", "rrggbb", "#rgb" (each digit doubled) or one of the names
// black, white, grey/gray; nothing for anything else.
std::optional<Colour> ParseColour(std::string_view text);

// Turns `count` red-green-blue-alpha pixels into red-green-blue ones (`rgb`
// may be `rgba` itself: it is written front to back). Each channel becomes
// (c x a + b x (255 - a) + 127) / 255 over the background b.
void Flatten(const std::uint8_t* rgba, std::size_t count, const Colour& background, std::uint8_t* rgb);

}  // namespace tintsort::program
