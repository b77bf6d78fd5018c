#pragma once

// An unsigned 128-bit integer as two 64-bit halves, for the exact roundings of the fades and
// gradients: not every target has a 128-bit type (32-bit ones lack unsigned __int128).

#include <bit>
#include <compare>
#include <cstdint>
#include <utility>

namespace velmora {

struct Wide {
    std::uint64_t high = 0, low = 0;

    friend auto operator<=>(const Wide&, const Wide&) = default;
    friend Wide operator+(Wide a, Wide b) {
        const std::uint64_t low = a.low + b.low;
        return {a.high + b.high + (low < a.low ? 1 : 0), low};
    }
    friend Wide operator-(Wide a, Wide b) {
        return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
    }
    friend Wide operator<<(Wide v, int shift) { // 0 <= shift < 128
        if (shift == 0)
            return v;
        if (shift >= 64)
            return {v.low << (shift - 64), 0};
        return {(v.high << shift) | (v.low >> (64 - shift)), v.low << shift};
    }
    friend Wide operator>>(Wide v, int shift) { // 0 <= shift < 128
        if (shift == 0)
            return v;
        if (shift >= 64)
            return {0, v.high >> (shift - 64)};
        return {v.high >> shift, (v.low >> shift) | (v.high << (64 - shift))};
    }
};

inline int bitLength(std::uint64_t v) {
    return 64 - std::countl_zero(v);
}

inline int bitLength(Wide v) {
    return v.high != 0 ? 64 + bitLength(v.high) : bitLength(v.low);
}

// The full product of two 64-bit values, from four products of their 32-bit halves.
inline Wide multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xffffffff, a1 = a >> 32, b0 = b & 0xffffffff, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffff)};
}

// v / d and its rest, for any d > 0: the high half, then the low half's bits in pieces as wide
// as the rest leaves room for (one bit, and the one it carries out, when d >= 2^63).
inline std::pair<Wide, std::uint64_t> divide(Wide v, std::uint64_t d) {
    if (v.high == 0)
        return {Wide{0, v.low / d}, v.low % d};
    Wide q{0, v.high / d};
    std::uint64_t r = v.high % d;
    const int room = 64 - bitLength(d);
    for (int left = 64; left > 0;) {
        if (room == 0) {
            const bool carry = (r >> 63) != 0;
            r = (r << 1) | ((v.low >> (left - 1)) & 1);
            q = q << 1;
            if (carry || r >= d) {
                r -= d;
                q.low |= 1;
            }
            --left;
            continue;
        }
        const int bits = left < room ? left : room;
        const std::uint64_t next = (v.low >> (left - bits)) & ((std::uint64_t{1} << bits) - 1);
        const std::uint64_t digits = (r << bits) | next;
        q = (q << bits) + Wide{0, digits / d};
        r = digits % d;
        left -= bits;
    }
    return {q, r};
}

} // namespace velmora
