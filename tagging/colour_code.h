#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace velmora {

// Six lowercase hex digits, red, green, blue ("ff0000" is red).
class ColourCode {
public:
    constexpr ColourCode() = default;
    constexpr explicit ColourCode(std::string_view hex) {
        for (std::size_t k = 0; k < digits_.size() && k < hex.size(); ++k)
            digits_[k] = hex[k];
    }
    constexpr std::string_view view() const { return {digits_.data(), digits_.size()}; }
    constexpr bool operator==(const ColourCode&) const = default;

    // Component value 0..255 (0 = red, 1 = green, 2 = blue); used by formats that need numbers.
    constexpr int component(int which) const {
        return nibble(digits_[2 * which]) * 16 + nibble(digits_[2 * which + 1]);
    }

private:
    static constexpr int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
    std::array<char, 6> digits_{'0', '0', '0', '0', '0', '0'};
};

// What gives the colour of position i (1-based) of n characters. A run asks exactly once per
// position, in increasing order, and never for an empty text.
class ColourScheme {
public:
    virtual ~ColourScheme() = default;
    virtual ColourCode colourAt(std::size_t i, std::size_t n) = 0;
};

} // namespace velmora
