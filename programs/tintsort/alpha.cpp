// SPDX-License-Identifier: MIT
#include "alpha.h"

#include <array>

namespace tintsort::program {

namespace {

// Turns colour text into a background and blends four-byte pixels over it into three-byte ones.
// Malformed text comes back as an empty optional. The blending is integer arithmetic in which
// alpha 255 keeps the pixel and 0 gives the background.
constexpr std::uint8_t kOpaque = 255;

std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::uint8_t Over(std::uint8_t colour, std::uint8_t alpha, std::uint8_t background) {
    // Adding 127 before the division rounds to nearest: colour 50 at alpha 100 over 0 gives 5127 /
    // 255 = 20, where 5000 / 255 would give 19.
    return static_cast<std::uint8_t>((colour * alpha + background * (kOpaque - alpha) + kOpaque / 2) / kOpaque);
}

}  // namespace

std::optional<Colour> ParseColour(std::string_view text) {
    struct Named {
        std::string_view name;
        Colour colour;
    };
    static constexpr std::array<Named, 4> kNames = {{{"black", {0, 0, 0}},
                                                     {"white", {255, 255, 255}},
                                                     {"grey", {128, 128, 128}},
                                                     {"gray", {128, 128, 128}}}};
    for (const Named& n : kNames) {
        if (text == n.name) return n.colour;
    }
    // The # is optional; a lone one leaves no digits and fails the length test.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6) return std::nullopt;
    std::array<int, 6> digits{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::optional<int> d = HexDigit(text[i]);
        if (!d) return std::nullopt;
        digits[i] = *d;
    }
    auto channel = [&](std::size_t i) {
        // One digit stands for itself doubled, as 17 x d = 16 x d + d: 8 becomes 136, the same as
        // 88.
        return text.size() == 3 ? static_cast<std::uint8_t>(17 * digits[i])
                                : static_cast<std::uint8_t>(16 * digits[2 * i] + digits[2 * i + 1]);
    };
    return Colour{channel(0), channel(1), channel(2)};
}

// Pixel i writes no further than byte 3i + 2 and the next pixel is read from byte 4i + 4, so rgb
// may start at the same address as rgba.
void Flatten(const std::uint8_t* rgba, std::size_t count, const Colour& background, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = rgba + 4 * i;
        std::uint8_t* out = rgb + 3 * i;
        const std::uint8_t alpha = in[3];
        if (alpha == kOpaque) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            continue;
        }
        const std::uint8_t red = Over(in[0], alpha, background.red);
        const std::uint8_t green = Over(in[1], alpha, background.green);
        const std::uint8_t blue = Over(in[2], alpha, background.blue);
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
}

}  // namespace tintsort::program
