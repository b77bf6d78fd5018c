// The caches of colour lookups keep a line's colours: each is looked up once.
#include "tagging/fade.h"
#include "tagging/oklab.h"
#include "tagging/random_colours.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace velmora {
namespace {

// Every colour the random colours draw, and the fades of a long line.
std::vector<std::vector<ColourCode>> lineColours() {
    ColourGenerator generator;
    std::set<std::uint32_t> seen;
    std::vector<ColourCode> random;
    while (random.size() < 123) {
        const ColourCode colour = nextRandomColour(generator);
        if (seen.insert(colour.value()).second)
            random.push_back(colour);
    }
    std::vector<std::vector<ColourCode>> lines{random};
    std::vector<ColourCode> redBlue, greenRed;
    for (std::uint64_t k = 0; k < 256; ++k) {
        const auto v = static_cast<std::uint8_t>(fadeValue(k, 256));
        redBlue.emplace_back(static_cast<std::uint8_t>(255 - v), 0, v);
        greenRed.emplace_back(v, static_cast<std::uint8_t>(255 - v), 0);
    }
    lines.push_back(redBlue);
    lines.push_back(greenRed);
    return lines;
}

// A colour found once is not looked up again, in the sizes the caches have.
template <std::size_t Slots> void keepsEveryColourOfALine() {
    for (const std::vector<ColourCode>& line : lineColours()) {
        RecentColours<std::size_t, Slots> cache;
        std::size_t made = 0;
        for (int pass = 0; pass < 3; ++pass)
            for (ColourCode colour : line)
                cache.get(colour, [&] { return ++made; });
        std::set<std::uint32_t> distinct;
        for (ColourCode colour : line)
            distinct.insert(colour.value());
        EXPECT_EQ(made, distinct.size()) << Slots << " slots, a line of " << line.size();
    }
}

TEST(RecentColours, KeepEveryColourOfALine) {
    keepsEveryColourOfALine<512>();
}

TEST(RecentColours, CachesGiveWhatTheyRemember) {
    const Palette& palette = ircPalette();
    NearestCache nearest(palette);
    OklabCache lab;
    for (const std::vector<ColourCode>& line : lineColours())
        for (int pass = 0; pass < 2; ++pass)
            for (ColourCode colour : line) {
                EXPECT_EQ(nearest.nearest(colour), palette.nearest(colour));
                EXPECT_EQ(lab.lab(colour).L, toOklab(colour).L);
                EXPECT_EQ(lab.lab(colour).b, toOklab(colour).b);
            }
}

} // namespace
} // namespace velmora
