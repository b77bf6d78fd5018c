#pragma once

#include "tagging/colour_code.h"
#include "tagging/oklab.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// "rrggbb" or "#rrggbb", either case; nothing when it is not one.
std::optional<ColourCode> parseColour(std::string_view text);

enum class Blend { Srgb, Oklab };

// A fade through 2 or more stops, evenly spaced over the line: position i of n lies at
// p = (i-1)(k-1)/(n-1) of k stops (0 for n = 1), between stop j = min(floor(p), k-2) and j+1 at
// r/d = p - j. In sRGB each component is a + (b-a)r/d rounded to the nearest integer, halves
// upward; in Oklab the stops are mixed there and converted back (the stops themselves exactly).
class GradientScheme final : public ColourScheme {
public:
    GradientScheme(std::vector<ColourCode> stops, Blend blend);
    ColourCode colourAt(std::size_t i, std::size_t n) override;

private:
    std::vector<ColourCode> stops_;
    Blend blend_;
    std::vector<Oklab> labs_; // the stops in Oklab, when blended there
};

} // namespace velmora
