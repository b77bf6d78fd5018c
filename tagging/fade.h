#pragma once

#include "tagging/colour_code.h"

#include <cstdint>
#include <string>

namespace velmora {

enum class FadeMode : std::uint8_t { RedBlue = 1, GreenRed = 2 };

// Two lowercase hex digits of a byte.
std::string dectohex(std::uint8_t value);

// Writes the two digits of value into out[0], out[1].
void dectohex(std::uint8_t value, char* out);

// The fade value of position i of n: q = 255/n and t = q*i, each rounded to a 64-bit
// significand (ties to even), then t rounded to an integer (ties to even). Emulated exactly in
// integer arithmetic, so it does not depend on the platform having an 80-bit long double.
// Valid for every n >= 1 and 1 <= i <= n; for n > 510 the first values can be 0.
unsigned fadeValue(std::uint64_t i, std::uint64_t n);

ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n);

class FadeScheme final : public ColourScheme {
public:
    explicit FadeScheme(FadeMode mode) : mode_(mode) {}
    ColourCode colourAt(std::size_t i, std::size_t n) override { return fadeColour(mode_, i, n); }

private:
    FadeMode mode_;
};

} // namespace velmora
