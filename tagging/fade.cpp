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

// v * 2^-scale rounded to a 64-bit significand, ties to even.
Extended roundTo64(u128 v, int scale) {
    const int excess = bitLength(v) - 64;
    u128 m = shiftRoundEven(v, excess);
    int s = scale - excess;
    if (bitLength(m) > 64) { // rounded up to the next power of two
        m >>= 1;
        --s;
    }
    return {static_cast<std::uint64_t>(m), s};
}

Extended quotient255(std::uint64_t n) {
    // Enough fraction bits that the floor quotient has at least 66 bits, then round once.
    const int k = 66 + bitLength(n) - 8;
    const u128 num = u128{255} << k;
    const u128 q = num / n;
    const u128 r = num % n;
    // Fold the remainder into a sticky bit so that one rounding step sees the exact value.
    return roundTo64((q << 1) | (r != 0 ? 1 : 0), k + 1);
}

} // namespace

FadeRule::FadeRule(std::uint64_t n) : n_(n) {
    const Extended q = quotient255(n);
    quotient_ = q.mantissa;
    scale_ = q.scale;
}

unsigned FadeRule::value(std::uint64_t i) const {
    const Extended t = roundTo64(u128{quotient_} * i, scale_);
    // t * 2^-scale to the nearest integer, ties to even; scale stays below 128 for n < 2^60.
    return static_cast<unsigned>(shiftRoundEven(t.mantissa, t.scale));
}

unsigned fadeValue(std::uint64_t i, std::uint64_t n) {
    unsigned value;
    return fadeValueOffHalves(i, n, value) ? value : FadeRule(n).value(i);
}

std::string dectohex(std::uint8_t value) {
    std::string s(2, '0');
    dectohex(value, s.data());
    return s;
}

ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n) {
    return fadeColour(mode, fadeValue(i, n));
}

ColourCode FadeScheme::colourAt(std::size_t i, std::size_t n) {
    if (unsigned value; fadeValueOffHalves(i, n, value))
        return fadeColour(mode_, value);
    if (!rule_ || rule_->length() != n)
        rule_.emplace(n);
    return fadeColour(mode_, rule_->value(i));
}

} // namespace velmora
