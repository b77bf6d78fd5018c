#include "tagging/fade.h"

#include <bit>

namespace velmora {

namespace {

using u128 = unsigned __int128;

int bitLength(u128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    if (high != 0)
        return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// Rounds v / 2^shift to an integer, ties to even.
u128 shiftRoundEven(u128 v, int shift) {
    if (shift <= 0)
        return v << -shift;
    const u128 kept = v >> shift;
    const u128 rest = v - (kept << shift);
    const u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0))
        return kept + 1;
    return kept;
}

// A positive value mantissa * 2^-scale with a 64-bit mantissa (top bit set).
struct Extended {
    std::uint64_t mantissa;
    int scale;
};

Extended roundTo64(u128 v, int scale) {
    const int excess = bitLength(v) - 64;
    if (excess <= 0)
        return {static_cast<std::uint64_t>(v << -excess), scale - excess};
    u128 m = shiftRoundEven(v, excess);
    int s = scale - excess;
    if (bitLength(m) > 64) {
        m >>= 1;
        --s;
    }
    return {static_cast<std::uint64_t>(m), s};
}

Extended quotient255(std::uint64_t n) {
    // Enough fraction bits that the floor quotient has at least 66 bits, then round once.
    int k = 66 + bitLength(n) - 8;
    const u128 num = u128{255} << k;
    const u128 q = num / n;
    const u128 r = num % n;
    // Fold the remainder into a sticky bit so that one rounding step sees the exact value.
    const u128 sticky = (q << 1) | (r != 0 ? 1 : 0);
    return roundTo64(sticky, k + 1);
}

} // namespace

unsigned fadeValue(std::uint64_t i, std::uint64_t n) {
    const Extended q = quotient255(n);
    const Extended t = roundTo64(u128{q.mantissa} * i, q.scale);
    return static_cast<unsigned>(shiftRoundEven(u128{t.mantissa}, t.scale));
}

void dectohex(std::uint8_t value, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0f];
}

std::string dectohex(std::uint8_t value) {
    std::string s(2, '0');
    dectohex(value, s.data());
    return s;
}

ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n) {
    const auto value = static_cast<std::uint8_t>(fadeValue(i, n));
    const auto complement = static_cast<std::uint8_t>(255 - value);
    std::uint8_t rgb[3];
    if (mode == FadeMode::RedBlue) {
        rgb[0] = complement, rgb[1] = 0, rgb[2] = value;
    } else {
        rgb[0] = value, rgb[1] = complement, rgb[2] = 0;
    }
    char hex[6];
    for (int c = 0; c < 3; ++c)
        dectohex(rgb[c], hex + 2 * c);
    return ColourCode(std::string_view(hex, 6));
}

} // namespace velmora
