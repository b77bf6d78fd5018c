#pragma once

#include "tagging/colour_code.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

enum class FadeMode : std::uint8_t { RedBlue = 1, GreenRed = 2 };

// Two lowercase hex digits of a byte.
std::string dectohex(std::uint8_t value);

// Writes the two digits of value into out[0], out[1].
inline void dectohex(std::uint8_t value, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0f];
}

// The fade value of position i of n: q = 255/n and t = q*i, each rounded to a 64-bit
// significand (ties to even), then t rounded to an integer (ties to even). Emulated exactly in
// integer arithmetic, so it does not depend on the platform having an 80-bit long double.
// Valid for every n >= 1 and 1 <= i <= n; for n > 510 the first values can be 0.
unsigned fadeValue(std::uint64_t i, std::uint64_t n);

// The same rule with step 1 done once for a length n (n < 2^60).
class FadeRule {
public:
    explicit FadeRule(std::uint64_t n);
    std::uint64_t length() const { return n_; }
    unsigned value(std::uint64_t i) const;

private:
    std::uint64_t n_;
    std::uint64_t quotient_; // 255/n as a 64-bit significand ...
    int scale_;              // ... times 2^-scale_
};

// The colour of a fade value: one component is the value, one its complement to 255.
// The two digits of every byte, as they lie in memory.
inline constexpr auto hexPairs = [] {
    std::array<std::uint16_t, 256> pairs{};
    constexpr char digits[] = "0123456789abcdef";
    for (unsigned v = 0; v < 256; ++v) {
        const auto high = static_cast<std::uint16_t>(digits[v >> 4]);
        const auto low = static_cast<std::uint16_t>(digits[v & 0x0f]);
        pairs[v] = std::endian::native == std::endian::little
                       ? static_cast<std::uint16_t>(high | low << 8)
                       : static_cast<std::uint16_t>(high << 8 | low);
    }
    return pairs;
}();

inline ColourCode fadeColour(FadeMode mode, unsigned fade) {
    const auto value = static_cast<std::uint8_t>(fade);
    const auto complement = static_cast<std::uint8_t>(255 - value);
    const bool redBlue = mode == FadeMode::RedBlue;
    const std::uint8_t red = redBlue ? complement : value;
    const std::uint8_t green = redBlue ? 0 : complement;
    const std::uint8_t blue = redBlue ? value : 0;
    if constexpr (std::endian::native == std::endian::little) {
        return ColourCode::fromPacked(std::uint64_t{hexPairs[red]} |
                                      std::uint64_t{hexPairs[green]} << 16 |
                                      std::uint64_t{hexPairs[blue]} << 32);
    } else {
        char hex[6];
        dectohex(red, hex);
        dectohex(green, hex + 2);
        dectohex(blue, hex + 4);
        return ColourCode::fromDigits(hex);
    }
}

ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n);

class FadeScheme final : public ColourScheme {
public:
    explicit FadeScheme(FadeMode mode) : mode_(mode) {}
    ColourCode colourAt(std::size_t i, std::size_t n) override {
        // The next position of the same text needs no division (the common case, inline).
        if (n == length_ && i == lastI_ + 1 && lastI_ != 0) {
            quotient_ += stepQuotient_;
            rest_ += stepRest_;
            if (rest_ >= n) {
                rest_ -= n;
                ++quotient_;
            }
            lastI_ = i;
            const std::uint64_t twice = 2 * rest_;
            if (twice != n)
                return fadeColour(mode_, static_cast<unsigned>(quotient_ + (twice > n ? 1 : 0)));
        }
        return colourAtSlow(i, n);
    }

private:
    ColourCode colourAtSlow(std::size_t i, std::size_t n);
    const FadeRule& rule(std::uint64_t n);

    FadeMode mode_;
    std::optional<FadeRule> rule_;
    // 255*i = quotient_*n + rest_ for the last i of length_, so the next position needs no
    // division; 255 = stepQuotient_*n + stepRest_.
    std::uint64_t length_ = 0, lastI_ = 0, quotient_ = 0, rest_ = 0;
    std::uint64_t stepQuotient_ = 0, stepRest_ = 0;
};

} // namespace velmora
