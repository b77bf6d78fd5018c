#include "tagging/fade.h"

#include "wide.h"

namespace velmora {

namespace {

// Rounds v / 2^shift to an integer, ties to even.
Wide shiftRoundEven(Wide v, int shift) {
    if (shift <= 0)
        return v << -shift;
    const Wide kept = v >> shift;
    const Wide rest = v - (kept << shift);
    const Wide half = Wide{0, 1} << (shift - 1);
    if (rest > half || (rest == half && (kept.low & 1) != 0))
        return kept + Wide{0, 1};
    return kept;
}

// A positive value mantissa * 2^-scale with a 64-bit mantissa (top bit set).
struct Extended {
    std::uint64_t mantissa;
    int scale;
};

// v * 2^-scale rounded to a 64-bit significand, ties to even.
Extended roundTo64(Wide v, int scale) {
    const int excess = bitLength(v) - 64;
    Wide m = shiftRoundEven(v, excess);
    int s = scale - excess;
    if (bitLength(m) > 64) { // rounded up to the next power of two
        m = m >> 1;
        --s;
    }
    return {m.low, s};
}

Extended quotient255(std::uint64_t n) {
    // Enough fraction bits that the floor quotient has at least 66 bits, then round once.
    const int k = 66 + bitLength(n) - 8;
    const auto [q, r] = divide(Wide{0, 255} << k, n);
    // Fold the remainder into a sticky bit so that one rounding step sees the exact value.
    return roundTo64((q << 1) + Wide{0, r != 0 ? 1u : 0u}, k + 1);
}

} // namespace

FadeRule::FadeRule(std::uint64_t n) : n_(n) {
    const Extended q = quotient255(n);
    quotient_ = q.mantissa;
    scale_ = q.scale;
    // q*n - 255 in units of 2^-scale_: at most n/2 either way, as q is rounded to nearest.
    const Wide product = multiply(quotient_, n), exact = Wide{0, 255} << scale_;
    error_ = product >= exact ? static_cast<std::int64_t>((product - exact).low)
                              : -static_cast<std::int64_t>((exact - product).low);
}

unsigned FadeRule::value(std::uint64_t i) const {
    const Extended t = roundTo64(multiply(quotient_, i), scale_);
    // t * 2^-scale to the nearest integer, ties to even; scale stays below 128 for n < 2^60.
    return static_cast<unsigned>(shiftRoundEven(Wide{0, t.mantissa}, t.scale).low);
}

// q*i differs from h = m + 1/2 by h times the quotient's relative error, which is less than
// one unit of the 64-bit grid at h. So q*i rounds to h itself when it lies within half a unit
// (a tie goes to h too, as h is even on that grid), and the integer rounding then goes to even;
// otherwise the side of h that q*i lies on decides. As i = 2hn/255, that distance is
// (2m+1)*error_/510 units of 2^-scale_, and its side is the sign of error_: no product of q and
// i at all. For m = 0, h = 1/2 is a power of two, below which the grid is finer, so the general
// rule decides.
unsigned FadeRule::valueAtHalf(std::uint64_t i, unsigned m) const {
    if (m == 0)
        return value(i);
    const std::uint64_t twiceHalf = 2 * std::uint64_t{m} + 1; // 2h, at most 509
    const std::uint64_t error =
        error_ < 0 ? 0 - static_cast<std::uint64_t>(error_) : static_cast<std::uint64_t>(error_);
    // h's grid unit is 2^(e-63) with e = floor(log2 h), so half of it is 2^(e-64), which is
    // 2^halfUnit units of 2^-scale_, with halfUnit at most 51 for n < exactLimit; so 510 times
    // it and twiceHalf * error (error <= n/2) both fit in 64 bits.
    const int e = bitLength(twiceHalf) - 2;
    const int halfUnit = e - 64 + scale_;
    const bool onHalf =
        halfUnit < 0 ? error == 0 : twiceHalf * error <= (std::uint64_t{510} << halfUnit);
    if (onHalf)
        return m % 2 == 0 ? m : m + 1;
    return error_ > 0 ? m + 1 : m;
}

unsigned fadeValue(std::uint64_t i, std::uint64_t n) {
    if (n >= exactLimit)
        return FadeRule(n).value(i);
    unsigned value;
    return fadeValueOffHalves(i, n, value) ? value : FadeRule(n).valueAtHalf(i, value);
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
    unsigned value;
    if (fadeValueOffHalves(i, n, value))
        return fadeColour(mode_, value);
    return fadeColour(mode_, std::uint64_t{n} < exactLimit ? rule(n).valueAtHalf(i, value)
                                                           : rule(n).value(i));
}

// Steps 255*i as quotient and rest of n from one character to the next, so that a character
// costs no division.
void FadeScheme::colours(std::size_t first, std::size_t n, std::span<ColourCode> out) {
    if (out.empty()) // an empty line's batch, with n = 0
        return;
    if (std::uint64_t{n} >= exactLimit) {
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = colourAt(first + k, n);
        return;
    }
    const std::uint64_t stepQuotient = 255 / n, stepRest = 255 % n;
    std::uint64_t quotient = 255 * std::uint64_t{first} / n;
    std::uint64_t rest = 255 * std::uint64_t{first} % n;
    for (std::size_t k = 0; k < out.size(); ++k) {
        auto value = static_cast<unsigned>(quotient + (2 * rest > n ? 1 : 0));
        if (2 * rest == n)
            value = rule(n).valueAtHalf(first + k, value);
        out[k] = fadeColour(mode_, value);
        rest += stepRest;
        const std::uint64_t carry = rest >= n ? 1 : 0;
        rest -= carry * n;
        quotient += stepQuotient + carry;
    }
}

const FadeRule& FadeScheme::rule(std::uint64_t n) {
    if (!rule_ || rule_->length() != n)
        rule_.emplace(n);
    return *rule_;
}

} // namespace velmora
