#pragma once

#include "tagging/colour_code.h"
#include "tagging/oklab.h"

#include <cstddef>

namespace velmora {

// One turn of the hue circle over a line at one lightness: position i of n has the OkLCh colour
// L = rainbowLightness, h = rainbowStartHue + 360 (i-1)/n degrees, and the chroma
// rainbowChroma if that lies in the sRGB gamut, else the largest in-gamut chroma below it as
// 40 halvings of [0, rainbowChroma] find it (every linear sRGB component within 0..1). The
// components are gamma-encoded and rounded to nearest.
inline constexpr double rainbowLightness = 0.75;
inline constexpr double rainbowChroma = 0.15;
inline constexpr double rainbowStartHue = 30; // degrees: a red

// The rainbow's colour at hue degrees.
ColourCode rainbowColour(double hue);

class RainbowScheme final : public ColourScheme {
public:
    ColourCode colourAt(std::size_t i, std::size_t n) override;
};

} // namespace velmora
