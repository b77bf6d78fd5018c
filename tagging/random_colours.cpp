#include "tagging/random_colours.h"

namespace velmora {

namespace {

struct Combination {
    ColourCode code;
    bool refused;
};

// Every (red, green, blue) draw, decided once by the rule on the palette texts: accept when red
// differs from green, or green from blue, or when all are equal but neither "00" nor "ff".
constexpr std::array<Combination, 125> makeCombinations() {
    std::array<Combination, 125> table{};
    for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t g = 0; g < 5; ++g)
            for (std::size_t b = 0; b < 5; ++b) {
                const std::string_view red = componentPalette[r], green = componentPalette[g],
                                       blue = componentPalette[b];
                const char digits[6] = {red[0], red[1], green[0], green[1], blue[0], blue[1]};
                const bool accepted = red != green || green != blue || (red != "00" && red != "ff");
                table[r * 25 + g * 5 + b] = {ColourCode(std::string_view(digits, 6)), !accepted};
            }
    return table;
}

constexpr auto combinations = makeCombinations();

} // namespace

ColourCode nextRandomColour(ColourGenerator& generator) {
    for (;;) {
        // All three draws happen before any test: red, green, blue.
        std::uint32_t index[3];
        generator.draw3(5, index);
        const Combination& c = combinations[index[0] * 25 + index[1] * 5 + index[2]];
        if (!c.refused)
            return c.code;
    }
}

} // namespace velmora
