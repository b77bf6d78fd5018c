#include "tagging/gradient.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

TEST(ParseColour, TakesSixHexDigitsWithOrWithoutTheHash) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"ff0000", "ff0000"},       {"#00FF7f", "00ff7f"},      {"AbCdEf", "abcdef"},
        {"", std::nullopt},         {"#", std::nullopt},        {"12345", std::nullopt},
        {"ff00001", std::nullopt}, // seven digits are not a colour and six of them
        {"#ff00001", std::nullopt}, {"##ff0000", std::nullopt}, {"gg0000", std::nullopt},
        {"ff 000", std::nullopt},   {" ff0000", std::nullopt},  {"ff0000 ", std::nullopt},
        {"0x1234", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<ColourCode> colour = parseColour(text);
        ASSERT_EQ(colour.has_value(), expected.has_value()) << "'" << text << "'";
        if (colour) {
            EXPECT_EQ(colour->hex(), *expected) << text;
        }
    }
}

std::vector<ColourCode> colours(std::initializer_list<std::string_view> hex) {
    std::vector<ColourCode> out;
    for (std::string_view h : hex)
        out.emplace_back(h);
    return out;
}

std::vector<std::string> fade(const std::vector<ColourCode>& stops, Blend blend, std::size_t n) {
    GradientScheme scheme(stops, blend);
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= n; ++i)
        out.push_back(scheme.colourAt(i, n).hex());
    return out;
}

struct GradientCase {
    std::vector<ColourCode> stops;
    Blend blend;
    std::vector<std::string> expected; // the colours of a line of that many characters
};

TEST(GradientScheme, RunsThroughItsStopsRoundingHalvesUp) {
    const GradientCase cases[] = {
        {colours({"ff0000", "0000ff"}), Blend::Srgb, {"ff0000"}}, // one character: the first stop
        {colours({"ff0000", "0000ff"}), Blend::Srgb, {"ff0000", "0000ff"}},
        {colours({"ff0000", "0000ff"}), Blend::Srgb, {"ff0000", "800080", "0000ff"}},
        {colours({"000000", "010101"}), Blend::Srgb, {"000000", "010101", "010101"}},
        {colours({"010101", "000000"}), Blend::Srgb, {"010101", "010101", "000000"}},
        {colours({"ff4444", "00ffff"}), Blend::Srgb, {"ff4444", "aa8282", "55c1c1", "00ffff"}},
        {colours({"ff0000", "00ff00", "0000ff"}), Blend::Srgb, {"ff0000", "0000ff"}},
        {colours({"ff0000", "00ff00", "0000ff"}),
         Blend::Srgb,
         {"ff0000", "55aa00", "00aa55", "0000ff"}},
        {colours({"ff0000", "00ff00", "0000ff"}),
         Blend::Srgb,
         {"ff0000", "808000", "00ff00", "008080", "0000ff"}},
        // Oklab keeps the middle of red to green bright.
        {colours({"ff0000", "00ff00"}), Blend::Oklab, {"ff0000", "d0a800", "00ff00"}},
        {colours({"ff0000", "00ff00"}),
         Blend::Oklab,
         {"ff0000", "ed7300", "d0a800", "a0d500", "00ff00"}},
    };
    for (const GradientCase& c : cases)
        EXPECT_EQ(fade(c.stops, c.blend, c.expected.size()), c.expected)
            << c.stops.front().hex() << " to " << c.stops.back().hex();
}

TEST(GradientScheme, EveryStopFallsExactlyOnItsCharacter) {
    const std::vector<ColourCode> stops = colours({"12ab34", "fe0100", "00ff7f", "808080"});
    for (Blend blend : {Blend::Srgb, Blend::Oklab})
        for (std::size_t m : {1u, 2u, 7u, 100u}) {
            const std::size_t n = (stops.size() - 1) * m + 1;
            const std::vector<std::string> line = fade(stops, blend, n);
            for (std::size_t j = 0; j < stops.size(); ++j)
                EXPECT_EQ(line[j * m], stops[j].hex()) << "stop " << j << " of n=" << n;
        }
}

} // namespace
} // namespace velmora
