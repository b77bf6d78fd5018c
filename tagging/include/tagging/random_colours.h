#pragma once

#include "tagging/colour_code.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora {

// The linear congruential generator behind the random colours. Starts at 0 in every process,
// so the colour sequence is the same after every start.
class ColourGenerator {
public:
    std::uint32_t state() const { return state_; }

    // Steps the state, then maps it onto 0..bound-1 by the upper half of a 64-bit product.
    std::uint32_t draw(std::uint32_t bound) {
        state_ = state_ * multiplier + 1u;
        return scale(state_, bound);
    }

    // Three draws in a row. Each state is computed from the first one, so the three
    // multiplications do not wait on each other; the results are those of three draw() calls.
    void draw3(std::uint32_t bound, std::uint32_t (&out)[3]) {
        constexpr std::uint32_t a = multiplier, a2 = a * a, a3 = a2 * a;
        const std::uint32_t s = state_;
        const std::uint32_t s1 = s * a + 1u;
        const std::uint32_t s2 = s * a2 + (a + 1u);
        const std::uint32_t s3 = s * a3 + (a2 + a + 1u);
        out[0] = scale(s1, bound);
        out[1] = scale(s2, bound);
        out[2] = scale(s3, bound);
        state_ = s3;
    }

private:
    static constexpr std::uint32_t multiplier = 134775813u;
    static std::uint32_t scale(std::uint32_t state, std::uint32_t bound) {
        return static_cast<std::uint32_t>((std::uint64_t{state} * bound) >> 32);
    }
    std::uint32_t state_ = 0;
};

// Indexed by the draws; the order is what fixes every colour, it is not ascending.
inline constexpr std::array<std::string_view, 5> componentPalette{"ff", "80", "40", "c0", "00"};

// Draws red, green and blue from the palette, refusing 000000 and ffffff.
ColourCode nextRandomColour(ColourGenerator& generator);

// Ignores the position: every request is the next colour of the generator's sequence.
class RandomScheme final : public ColourScheme {
public:
    explicit RandomScheme(ColourGenerator& generator) : generator_(generator) {}
    ColourCode colourAt(std::size_t, std::size_t) override { return nextRandomColour(generator_); }

private:
    ColourGenerator& generator_;
};

} // namespace velmora
