#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

// Six lowercase hex digits, red, green, blue ("ff0000" is red).
class ColourCode {
public:
    constexpr ColourCode() = default;
    constexpr explicit ColourCode(std::string_view hex) {
        for (std::size_t k = 0; k < 6 && k < hex.size(); ++k)
            digits_[k] = hex[k];
    }
    // From exactly six digits.
    static ColourCode fromDigits(const char* six) {
        ColourCode code;
        std::memcpy(code.digits_.data(), six, 6);
        return code;
    }
    // From six digits packed as they lie in memory, the top two bytes zero. Built in a
    // register, this avoids stores that a wider load would have to wait for.
    static ColourCode fromPacked(std::uint64_t packed) {
        ColourCode code;
        std::memcpy(code.digits_.data(), &packed, 8);
        return code;
    }
    constexpr std::string_view view() const { return {digits_.data(), 6}; }
    constexpr bool operator==(const ColourCode&) const = default;

    // Component value 0..255 (0 = red, 1 = green, 2 = blue); used by formats that need numbers.
    constexpr int component(int which) const {
        return nibble(digits_[2 * which]) * 16 + nibble(digits_[2 * which + 1]);
    }

private:
    static constexpr int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
    // Two bytes of padding make the value one machine word, which moves through a register.
    std::array<char, 8> digits_{'0', '0', '0', '0', '0', '0', '\0', '\0'};
};

// What gives the colour of position i (1-based) of n characters. A run asks exactly once per
// position, in increasing order, and never for an empty text.
class ColourScheme {
public:
    virtual ~ColourScheme() = default;
    virtual ColourCode colourAt(std::size_t i, std::size_t n) = 0;
};

} // namespace velmora
