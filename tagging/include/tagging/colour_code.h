#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

// Two lowercase hex digits of a byte, high digit first.
constexpr void dectohex(std::uint8_t value, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0f];
}

// Six lowercase hex digits, red, green, blue ("ff0000" is red).
class ColourCode {
public:
    constexpr ColourCode() = default;
    // From the first six characters of hex.
    constexpr explicit ColourCode(std::string_view hex) {
        for (std::size_t k = 0; k < 6 && k < hex.size(); ++k)
            digits_[k] = hex[k];
    }
    static ColourCode fromComponents(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        // Built in a register from the digit pairs and stored whole: six byte stores would make
        // the load of the whole word that returns it wait.
        const std::uint64_t word = std::uint64_t{hexPairs[red]} |
                                   std::uint64_t{hexPairs[green]} << 16 |
                                   std::uint64_t{hexPairs[blue]} << 32;
        ColourCode code;
        std::memcpy(code.digits_.data(), &word, sizeof word);
        return code;
    }
    constexpr std::string_view view() const { return {digits_.data(), 6}; }
    constexpr bool operator==(const ColourCode&) const = default;

    // Component value 0..255 (0 = red, 1 = green, 2 = blue), for formats that need numbers.
    constexpr int component(int which) const {
        return nibble(digits_[2 * which]) * 16 + nibble(digits_[2 * which + 1]);
    }

private:
    static_assert(std::endian::native == std::endian::little);
    // The two digits of each byte value as they lie in memory, the high digit first.
    static constexpr auto hexPairs = [] {
        std::array<std::uint16_t, 256> pairs{};
        for (unsigned v = 0; v < 256; ++v) {
            char two[2];
            dectohex(static_cast<std::uint8_t>(v), two);
            pairs[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(two[0]) |
                                                  static_cast<unsigned char>(two[1]) << 8);
        }
        return pairs;
    }();
    static constexpr int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }
    // Two bytes of padding make the value one machine word, which is returned and copied in one
    // register move instead of six byte moves that a wider load then waits for.
    std::array<char, 8> digits_{'0', '0', '0', '0', '0', '0', '\0', '\0'};
};

// What gives the colour of position i (1-based) of n characters. A run asks exactly once per
// position, in increasing order, and never for an empty text.
class ColourScheme {
public:
    virtual ~ColourScheme() = default;
    virtual ColourCode colourAt(std::size_t i, std::size_t n) = 0;
    // False when colourAt ignores n, so a line can be tagged before its end is known.
    virtual bool needsLength() const { return true; }
};

} // namespace velmora
