#pragma once

#include "tagging/colour_code.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

enum class FadeMode : std::uint8_t { RedBlue = 1, GreenRed = 2 };

// Two lowercase hex digits of a byte.
std::string dectohex(std::uint8_t value);

// The same rule with q = 255/n computed once for a length n (n < 2^60): q and t = q*i, each
// rounded to a 64-bit significand (ties to even), then t rounded to an integer (ties to even).
// Emulated in integer arithmetic, so it does not depend on the platform having an 80-bit long
// double.
class FadeRule {
public:
    explicit FadeRule(std::uint64_t n);
    std::uint64_t length() const { return n_; }
    unsigned value(std::uint64_t i) const;
    // The same value where 255*i/n is exactly m + 1/2, which most lines of even length have,
    // for n < exactLimit.
    unsigned valueAtHalf(std::uint64_t i, unsigned m) const;

private:
    std::uint64_t n_;
    std::uint64_t quotient_; // 255/n as a 64-bit significand ...
    int scale_;              // ... times 2^-scale_
    std::int64_t error_;     // q*n - 255, times 2^scale_
};

// The fade value of position i of n, as FadeRule gives it, for every n >= 1 and 1 <= i <= n;
// for n > 510 the first values can be 0.
unsigned fadeValue(std::uint64_t i, std::uint64_t n);

// Below this length the two roundings move the product by less than 255 * 2^-62, while an exact
// quotient that is not a half lies at least 1/(2n) from one.
inline constexpr std::uint64_t exactLimit = std::uint64_t{1} << 52;

// The exact quotient 255*i/n rounded to nearest, which is the fade value unless the quotient is
// an exact half. False when FadeRule must decide: on a half (value is then its integer part m),
// or at any i from exactLimit on (value is then not set).
inline bool fadeValueOffHalves(std::uint64_t i, std::uint64_t n, unsigned& value) {
    if (n >= exactLimit)
        return false;
    const std::uint64_t product = 255 * i;
    const std::uint64_t quotient = product / n;
    const std::uint64_t twiceRest = 2 * (product % n);
    value = static_cast<unsigned>(quotient + (twiceRest > n ? 1 : 0));
    return twiceRest != n;
}

// One component is the fade value, one its complement to 255, the third 0.
inline ColourCode fadeColour(FadeMode mode, unsigned fade) {
    const auto value = static_cast<std::uint8_t>(fade);
    const auto complement = static_cast<std::uint8_t>(255 - value);
    if (mode == FadeMode::RedBlue)
        return {complement, 0, value};
    return {value, complement, 0};
}
ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n);

class FadeScheme final : public ColourScheme {
public:
    explicit FadeScheme(FadeMode mode) : mode_(mode) {}
    ColourCode colourAt(std::size_t i, std::size_t n) override;
    void colours(std::size_t first, std::size_t n, std::span<ColourCode> out) override;

private:
    const FadeRule& rule(std::uint64_t n);

    FadeMode mode_;
    // The quotient of the last length that had an exact half: a line has many halves, and the
    // quotient costs a long division.
    std::optional<FadeRule> rule_;
};

} // namespace velmora
