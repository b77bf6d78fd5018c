#include "tagging/random_colours.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<std::string> firstColours(std::size_t count) {
    ColourGenerator generator;
    std::vector<std::string> colours;
    for (std::size_t k = 0; k < count; ++k)
        colours.emplace_back(nextRandomColour(generator).hex());
    return colours;
}

TEST(ColourGenerator, StartsAtZeroAndStepsByTheLinearCongruence) {
    ColourGenerator generator;
    EXPECT_EQ(generator.state(), 0u);
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {
        {1u, 0u}, {134775814u, 0u}, {3698175007u, 4u}};
    for (auto [state, index] : steps) {
        EXPECT_EQ(generator.draw(5), index);
        EXPECT_EQ(generator.state(), state);
    }
}

TEST(RandomColours, FirstTenAfterStart) {
    const std::vector<std::string> expected{"ffff00", "8080c0", "80ff80", "40ff40", "ff00ff",
                                            "800080", "c080c0", "00c080", "ff8040", "800080"};
    EXPECT_EQ(firstColours(10), expected);
}

TEST(RandomColours, FirstRefusalsAndFirstGreyAtTheirCharacters) {
    const auto colours = firstColours(3164);
    EXPECT_EQ(colours[14 - 1], "40ff40");   // after a refused ffffff
    EXPECT_EQ(colours[44 - 1], "404040");   // a grey passes
    EXPECT_EQ(colours[130 - 1], "c00080");  // after a refused 000000
    EXPECT_EQ(colours[3164 - 1], "ffc0c0"); // after two refusals
}

TEST(RandomColours, RefusedCharactersConsumeExtraDraws) {
    ColourGenerator generator;
    for (int k = 0; k < 13; ++k)
        nextRandomColour(generator);
    ColourGenerator replay;
    for (int k = 0; k < 39; ++k) // 13 characters of one attempt each
        replay.draw(5);
    EXPECT_EQ(generator.state(), replay.state());
    nextRandomColour(generator); // the 14th takes two attempts
    for (int k = 0; k < 6; ++k)
        replay.draw(5);
    EXPECT_EQ(generator.state(), replay.state());
}

TEST(RandomColours, AllButBlackAndWhiteOccurBy542) {
    const auto colours = firstColours(100000);
    const std::set<std::string> first542(colours.begin(), colours.begin() + 542);
    const std::set<std::string> first541(colours.begin(), colours.begin() + 541);
    EXPECT_EQ(first542.size(), 123u);
    EXPECT_EQ(first541.size(), 122u);
    const std::set<std::string> all(colours.begin(), colours.end());
    EXPECT_EQ(all.size(), 123u);
    EXPECT_FALSE(all.count("000000"));
    EXPECT_FALSE(all.count("ffffff"));
}

TEST(RandomScheme, IgnoresPositionAndContinuesTheSequence) {
    ColourGenerator generator;
    RandomScheme scheme(generator);
    EXPECT_EQ(scheme.colourAt(1, 1).hex(), "ffff00");
    EXPECT_EQ(scheme.colourAt(1, 1).hex(), "8080c0");
    EXPECT_EQ(scheme.colourAt(200, 3).hex(), "80ff80");
}

TEST(RandomScheme, ABatchContinuesTheSequenceAsSingleRequestsDo) {
    ColourGenerator one, batched;
    RandomScheme single(one), batch(batched);
    std::vector<ColourCode> colours(7);
    for (int round = 0; round < 3; ++round) {
        batch.colours(1, 7, colours);
        for (std::size_t k = 0; k < colours.size(); ++k)
            EXPECT_EQ(colours[k], single.colourAt(k + 1, 7)) << round << "," << k;
    }
    EXPECT_EQ(batched.state(), one.state());
}

} // namespace
} // namespace velmora
