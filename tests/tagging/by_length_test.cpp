// Colours remembered per line length: the scheme's own colours, worked out once per length.
#include "tagging/by_length.h"
#include "tagging/fade.h"
#include "tagging/gradient.h"
#include "tagging/rainbow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Counts what it is asked, and answers from the inner scheme.
class Counting final : public ColourScheme {
public:
    explicit Counting(ColourScheme& inner) : inner_(inner) {}
    ColourCode colourAt(std::size_t i, std::size_t n) override {
        ++asked;
        return inner_.colourAt(i, n);
    }
    std::size_t asked = 0;

private:
    ColourScheme& inner_;
};

// A line of n as LineTagger asks for it: batches of up to 64 colours.
std::vector<ColourCode> lineOf(ColourScheme& scheme, std::size_t n) {
    std::vector<ColourCode> colours(n);
    for (std::size_t first = 1; first <= n; first += 64)
        scheme.colours(
            first, n,
            std::span(colours).subspan(first - 1).first(std::min<std::size_t>(64, n - first + 1)));
    return colours;
}

TEST(ColoursByLength, GivesTheSchemesOwnColoursForEveryLength) {
    const std::vector<std::vector<ColourCode>> stopLists = {
        {ColourCode("ff0000"), ColourCode("00ff00")},
        {ColourCode("123456"), ColourCode("fedcba"), ColourCode("00ffff"), ColourCode("ff00ff")},
        {ColourCode("000000"), ColourCode("ffffff"), ColourCode("000000")}};
    // Lengths recurring and interleaved, at and past the longest remembered.
    const std::size_t lengths[] = {
        1,  2,    3, 2, 70, 255, 3, ColoursByLength::maxLength, ColoursByLength::maxLength + 1,
        70, 1000, 1};
    for (const auto& stops : stopLists) {
        GradientScheme alone(stops, Blend::Oklab);
        GradientScheme inner(stops, Blend::Oklab);
        ColoursByLength remembered(inner);
        for (std::size_t n : lengths) {
            const std::vector<ColourCode> expected = lineOf(alone, n);
            EXPECT_EQ(lineOf(remembered, n), expected) << "n = " << n;
            for (std::size_t i : {std::size_t{1}, n / 2 + 1, n})
                EXPECT_EQ(remembered.colourAt(i, n), expected[i - 1]) << i << " of " << n;
        }
    }
    RainbowScheme rainbow, rainbowAlone;
    ColoursByLength rainbowRemembered(rainbow);
    for (std::size_t n : lengths)
        EXPECT_EQ(lineOf(rainbowRemembered, n), lineOf(rainbowAlone, n)) << "rainbow, n = " << n;
    FadeScheme fade(FadeMode::GreenRed);
    ColoursByLength fadeRemembered(fade);
    FadeScheme fadeAlone(FadeMode::GreenRed);
    EXPECT_EQ(lineOf(fadeRemembered, 255), lineOf(fadeAlone, 255));
    EXPECT_TRUE(fadeRemembered.needsLength());
}

TEST(ColoursByLength, AsksTheSchemeOncePerLength) {
    GradientScheme gradient({ColourCode("ff0000"), ColourCode("0000ff")}, Blend::Oklab);
    Counting counting(gradient);
    ColoursByLength remembered(counting);
    const struct {
        std::size_t n, asked; // asked of the scheme for the line
    } lines[] = {{7, 7}, {7, 0}, {3, 3}, {7, 0}, {3, 0}, {600, 600}, {600, 600}};
    for (const auto& line : lines) {
        const std::size_t before = counting.asked;
        lineOf(remembered, line.n);
        EXPECT_EQ(counting.asked - before, line.asked) << "a line of " << line.n;
    }
}

} // namespace
} // namespace velmora
