#include "tagging/fade.h"

#include <array>
#include <bit>
#include <cstring>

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

FadeRule::FadeRule(std::uint64_t n) : n_(n) {
    const Extended q = quotient255(n);
    quotient_ = q.mantissa;
    scale_ = q.scale;
}

unsigned FadeRule::value(std::uint64_t i) const {
    // Step 2: the product rounded to a 64-bit significand, ties to even.
    const u128 product = u128{quotient_} * i;
    const int excess = bitLength(product) - 64;
    std::uint64_t t;
    int scale;
    if (excess <= 0) {
        t = static_cast<std::uint64_t>(product) << -excess;
        scale = scale_ - excess;
    } else {
        u128 kept = product >> excess;
        const u128 rest = product - (kept << excess);
        const u128 half = u128{1} << (excess - 1);
        if (rest > half || (rest == half && (kept & 1) != 0))
            ++kept;
        scale = scale_ - excess;
        if ((kept >> 64) != 0) { // rounded up to 2^64
            kept >>= 1;
            --scale;
        }
        t = static_cast<std::uint64_t>(kept);
    }
    // Step 3: t * 2^-scale to the nearest integer, ties to even; 64-bit from here on.
    if (scale > 64)
        return 0; // below one half
    if (scale == 64)
        return t > (std::uint64_t{1} << 63) ? 1 : 0; // the top bit is the half
    if (scale <= 0)
        return static_cast<unsigned>(t << -scale);
    const std::uint64_t whole = t >> scale;
    const std::uint64_t fraction = t & ((std::uint64_t{1} << scale) - 1);
    const std::uint64_t halfway = std::uint64_t{1} << (scale - 1);
    return static_cast<unsigned>(
        whole + (fraction > halfway || (fraction == halfway && (whole & 1) != 0) ? 1 : 0));
}

unsigned fadeValue(std::uint64_t i, std::uint64_t n) {
    return FadeRule(n).value(i);
}

std::string dectohex(std::uint8_t value) {
    std::string s(2, '0');
    dectohex(value, s.data());
    return s;
}

ColourCode fadeColour(FadeMode mode, std::uint64_t i, std::uint64_t n) {
    return fadeColour(mode, fadeValue(i, n));
}

ColourCode FadeScheme::colourAtSlow(std::size_t i, std::size_t n) {
    // The two roundings move the product by less than 255 * 2^-62, while an exact quotient that
    // is not a half lies at least 1/(2n) from one. So below 2^52 only exact halves need the
    // emulation, and everything else is the exact quotient rounded to nearest.
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 52;
    if (n >= exactLimit)
        return fadeColour(mode_, rule(n).value(i));
    if (n != length_) {
        length_ = n;
        lastI_ = 0;
        stepQuotient_ = 255 / n;
        stepRest_ = 255 % n;
    }
    if (lastI_ != i) { // else quotient_ and rest_ already belong to i
        const std::uint64_t product = 255 * static_cast<std::uint64_t>(i); // i <= n < 2^52
        quotient_ = product / n;
        rest_ = product % n;
        lastI_ = i;
    }
    const std::uint64_t twice = 2 * rest_;
    if (twice == n)
        return fadeColour(mode_, rule(n).value(i));
    return fadeColour(mode_, static_cast<unsigned>(quotient_ + (twice > n ? 1 : 0)));
}

const FadeRule& FadeScheme::rule(std::uint64_t n) {
    // Step 1 costs a wide division, so it is done only for the lengths that need it.
    if (!rule_ || rule_->length() != n)
        rule_.emplace(n);
    return *rule_;
}

} // namespace velmora
