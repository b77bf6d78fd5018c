#pragma once

#include "tagging/colour_code.h"

#include <array>
#include <cstdint>

namespace velmora {

// The linear congruential generator behind the random colours. Starts at 0 in every process,
// so the colour sequence is the same after every start.
class ColourGenerator {
public:
    ColourGenerator() = default;
    // Goes on from a state() read before: the browser page keeps the sequence between runs.
    explicit ColourGenerator(std::uint32_t state) : state_(state) {}
    std::uint32_t state() const { return state_; }

    // Steps the state, then maps it onto 0..bound-1 by the upper half of a 64-bit product.
    std::uint32_t draw(std::uint32_t bound) {
        state_ = state_ * 134775813u + 1u;
        return static_cast<std::uint32_t>((std::uint64_t{state_} * bound) >> 32);
    }

private:
    std::uint32_t state_ = 0;
};

// Indexed by the draws; the order is what fixes every colour, it is not ascending.
inline constexpr std::array<std::uint8_t, 5> componentPalette{0xff, 0x80, 0x40, 0xc0, 0x00};

// Draws red, green and blue from the palette, refusing 000000 and ffffff.
ColourCode nextRandomColour(ColourGenerator& generator);

// Ignores the position: every request is the next colour of the generator's sequence.
class RandomScheme final : public ColourScheme {
public:
    explicit RandomScheme(ColourGenerator& generator) : generator_(generator) {}
    ColourCode colourAt(std::size_t, std::size_t) override { return nextRandomColour(generator_); }
    void colours(std::size_t, std::size_t, std::span<ColourCode> out) override;
    bool needsLength() const override { return false; }

private:
    ColourGenerator& generator_;
};

} // namespace velmora
