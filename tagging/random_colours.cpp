#include "tagging/random_colours.h"

namespace velmora {

ColourCode nextRandomColour(ColourGenerator& generator) {
    for (;;) {
        // All three draws happen before any test: red, green, blue.
        const std::uint8_t red = componentPalette[generator.draw(5)];
        const std::uint8_t green = componentPalette[generator.draw(5)];
        const std::uint8_t blue = componentPalette[generator.draw(5)];
        if (red != green || green != blue || (red != 0x00 && red != 0xff))
            return {red, green, blue};
    }
}

void RandomScheme::colours(std::size_t, std::size_t, std::span<ColourCode> out) {
    for (ColourCode& colour : out)
        colour = nextRandomColour(generator_);
}

} // namespace velmora
