#pragma once

#include "tagging/colour_code.h"

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velmora {

// A colour in Björn Ottosson's Oklab space, where Euclidean distance follows perceived
// difference.
struct Oklab {
    double L = 0, a = 0, b = 0;
};

// From sRGB (gamma-encoded bytes) through linear sRGB, with Ottosson's published matrices.
Oklab toOklab(ColourCode colour);
// Back to sRGB, each component rounded to nearest and clamped to 0..255.
ColourCode fromOklab(Oklab lab);

// Linear sRGB, each component 0..1 inside the gamut.
struct LinearRgb {
    double r = 0, g = 0, b = 0;
};
LinearRgb linearFromOklab(Oklab lab);
// One gamma-encoded component, 0..255, as linear light 0..1 (sRGB's curve).
double linearComponent(std::uint8_t component);
// Gamma-encoded, each component rounded to nearest and clamped to 0..255.
ColourCode fromLinear(LinearRgb rgb);

// A fixed set of colours and the nearest of them to any colour: the smallest Euclidean distance
// in Oklab, ties to the lower index.
class Palette {
public:
    explicit Palette(std::span<const ColourCode> colours);
    std::size_t size() const { return lab_.size(); }
    unsigned nearest(ColourCode colour) const;
    // The colour at index, as given: what a palette format's code shows.
    ColourCode colour(unsigned index) const { return colours_.at(index); }

private:
    std::vector<ColourCode> colours_;
    std::vector<Oklab> lab_;
};

// Remembers a value for each of the colours seen last, two colours to a slot: a line's colours
// (a fade's 256 at most, the random colours' 123) then rarely push each other out.
template <typename Value, std::size_t Slots> class RecentColours {
    static_assert(Slots > 1 && (Slots & (Slots - 1)) == 0, "a power of two");

public:
    // The value of colour, made by make() when it is not remembered.
    template <typename Make> Value get(ColourCode colour, Make make) {
        const std::uint32_t key = colour.value() + 1; // 0 marks an empty entry
        Entry* pair = &entries_[2 * slotOf(colour)];
        if (pair[0].key == key)
            return pair[0].value;
        if (pair[1].key != key) {
            pair[1] = {key, make()};
        }
        std::swap(pair[0], pair[1]); // the newer first
        return pair[0].value;
    }
    // The top bits of a product with xxHash's second prime: with it the random colours, whose
    // components have all but a few bits zero, and fades spread out, no three to a slot.
    static std::size_t slotOf(ColourCode colour) {
        constexpr int bits = std::countr_zero(Slots);
        return static_cast<std::uint32_t>(colour.value() * 0x85ebca77u) >> (32 - bits);
    }

private:
    struct Entry {
        std::uint32_t key = 0;
        Value value{};
    };
    std::array<Entry, 2 * Slots> entries_{};
};

// The nearest palette index of recently seen colours: a search costs hundreds of distances
// (lines of 255 faded characters in ansi256: 3.8 us a line with the cache, 103 us without).
class NearestCache {
public:
    explicit NearestCache(const Palette& palette) : palette_(&palette) {}
    unsigned nearest(ColourCode colour) {
        return recent_.get(colour, [&] { return palette_->nearest(colour); });
    }

private:
    const Palette* palette_;
    RecentColours<unsigned, 512> recent_;
};

// The Oklab values of recently seen colours.
class OklabCache {
public:
    Oklab lab(ColourCode colour) {
        return recent_.get(colour, [&] { return toOklab(colour); });
    }

private:
    RecentColours<Oklab, 512> recent_;
};

// xterm's 256 colours from 16 on: the 6x6x6 cube with levels 0, 95, 135, 175, 215, 255, then
// the 24 greys 8 + 10k. Index k of the palette is colour 16 + k.
const Palette& xtermCubePalette();
// The 16 basic colours with xterm's default values.
const Palette& xtermBasicPalette();
// The 99 colours 00 to 98 of IRC.
const Palette& ircPalette();
// The eight foreground colours SGR 30 to 37 as Discord draws them in an ansi code block.
const Palette& discordPalette();
ColourCode discordColour(unsigned index); // 0..7

ColourCode xtermColour(unsigned index); // 0..255
ColourCode ircColour(unsigned index);   // 0..98

} // namespace velmora
