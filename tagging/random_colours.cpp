#include "tagging/random_colours.h"

namespace velmora {

ColourCode nextRandomColour(ColourGenerator& generator) {
    for (;;) {
        // All three draws happen before any test: red, green, blue.
        const std::string_view red = componentPalette[generator.draw(5)];
        const std::string_view green = componentPalette[generator.draw(5)];
        const std::string_view blue = componentPalette[generator.draw(5)];
        if (red != green || green != blue || (red != "00" && red != "ff")) {
            const char hex[] = {red[0], red[1], green[0], green[1], blue[0], blue[1]};
            return ColourCode(std::string_view(hex, sizeof hex));
        }
    }
}

} // namespace velmora
