#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Two lowercase hex digits of a byte, high digit first.
constexpr void dectohex(std::uint8_t value, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0f];
}

// A colour: red, green and blue, one byte each. Each format writes its own digits from it.
// The three bytes are kept as the number 0xRRGGBB, by arithmetic that does not depend on byte
// order: a struct of three bytes is passed in a register that is built in memory byte by byte,
// and the load of the whole waits for those stores (twice the time of an html span).
class ColourCode {
public:
    constexpr ColourCode() = default;
    constexpr ColourCode(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
        : rgb_(std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue) {}
    // From six hex digits, red first ("ff0000" is red); a digit that is not hex counts as 0.
    constexpr explicit ColourCode(std::string_view hex) {
        std::uint8_t rgb[3] = {};
        for (std::size_t k = 0; k < 6 && k < hex.size(); ++k)
            rgb[k / 2] = static_cast<std::uint8_t>(rgb[k / 2] << 4 | nibble(hex[k]));
        *this = ColourCode(rgb[0], rgb[1], rgb[2]);
    }

    constexpr std::uint8_t red() const { return component(0); }
    constexpr std::uint8_t green() const { return component(1); }
    constexpr std::uint8_t blue() const { return component(2); }
    // 0 = red, 1 = green, 2 = blue.
    constexpr std::uint8_t component(int which) const {
        return static_cast<std::uint8_t>(rgb_ >> (16 - 8 * which));
    }
    // 0xRRGGBB.
    constexpr std::uint32_t value() const { return rgb_; }
    // The six lowercase hex digits.
    std::string hex() const {
        std::string s(6, '0');
        for (int c = 0; c < 3; ++c)
            dectohex(component(c), s.data() + 2 * c);
        return s;
    }
    constexpr bool operator==(const ColourCode&) const = default;

private:
    static constexpr std::uint8_t nibble(char c) {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        return 0;
    }
    std::uint32_t rgb_ = 0;
};

// What gives the colour of position i (1-based) of n characters. A run asks exactly once per
// position, in increasing order, and never for an empty text.
class ColourScheme {
public:
    virtual ~ColourScheme() = default;
    virtual ColourCode colourAt(std::size_t i, std::size_t n) = 0;
    // The colours of positions first, first+1, ... of n into out, as that many colourAt calls
    // give them; one call for many characters, which lets a scheme step from one to the next.
    virtual void colours(std::size_t first, std::size_t n, std::span<ColourCode> out) {
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = colourAt(first + k, n);
    }
    // False when colourAt ignores n, so a line can be tagged before its end is known.
    virtual bool needsLength() const { return true; }
};

} // namespace velmora
