#include "tagging/characters.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    forEachCharacter(text, [&](std::string_view c) { out.emplace_back(c); });
    return out;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> characters;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class CharacterSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CharacterSplit, GivesUserPerceivedCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(split(c.text), c.characters);
    EXPECT_EQ(countCharacters(c.text), c.characters.size());
}

INSTANTIATE_TEST_SUITE_P(
    Text, CharacterSplit,
    ::testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"ascii", "a <&", {"a", " ", "<", "&"}},
        SplitCase{"crlf_is_one", "a\r\nb", {"a", "\r\n", "b"}},
        SplitCase{"lfcr_is_two", "\n\r", {"\n", "\r"}},
        SplitCase{"precomposed", "\xc3\xa9t\xc3\xa9", {"\xc3\xa9", "t", "\xc3\xa9"}},
        SplitCase{"combining_accent", "e\xcc\x81x", {"e\xcc\x81", "x"}},
        SplitCase{"cjk", "\xe7\x95\x8c\xe7\x95\x8c", {"\xe7\x95\x8c", "\xe7\x95\x8c"}},
        SplitCase{"skin_tone",
                  "\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd!",
                  {"\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd", "!"}},
        SplitCase{"zwj_family",
                  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                  {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"}},
        SplitCase{"flags_pair_up",
                  "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
                  {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"}},
        SplitCase{"invalid_byte",
                  "a\xff"
                  "b",
                  {"a", "\xff", "b"}},
        SplitCase{"truncated_sequence", "a\xc3", {"a", "\xc3"}},
        SplitCase{"overlong_nul", "\xc0\x80", {"\xc0", "\x80"}},
        SplitCase{"surrogate", "\xed\xa0\x80", {"\xed", "\xa0", "\x80"}},
        SplitCase{"accent_then_invalid", "e\xcc\x81\xff", {"e\xcc\x81", "\xff"}},
        SplitCase{"lone_continuation_after_letter", "e\x81", {"e", "\x81"}},
        SplitCase{"nul_is_a_character", std::string("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
        SplitCase{"prepend_joins_a_digit",
                  "\xd8\x80"
                  "1x",
                  {"\xd8\x80"
                   "1",
                   "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterCursor, ConcatenationGivesBackTheInput) {
    // Every byte value in a few arrangements, valid and not.
    std::string text;
    for (int b = 0; b < 256; ++b)
        text.push_back(static_cast<char>(b));
    text += "\xcc\x81\xe2\x80\x8d\xf0\x9f\x91\x8b\r\n\r";
    std::string joined;
    forEachCharacter(text, [&](std::string_view c) {
        EXPECT_FALSE(c.empty());
        joined.append(c);
    });
    EXPECT_EQ(joined, text);
}

// Random sequences over the code points where the break rules differ, checked against a plain
// loop over utf8proc's own stateful break.
TEST(CharacterCursor, AgreesWithUtf8procOnRandomSequences) {
    const std::string alphabet[] = {
        "a",
        "1",
        " ",
        "\r",
        "\n",           // ASCII, CR, LF
        "\xd8\x80",     // U+0600, Prepend
        "\xe2\x80\x8d", // ZWJ
        "\xf0\x9f\x87\xa9",
        "\xf0\x9f\x87\xaa", // regional indicators
        "\xe1\x84\x80",
        "\xe1\x85\xa1",
        "\xe1\x86\xa8", // Hangul L, V, T
        "\xea\xb0\x80",
        "\xea\xb0\x81", // Hangul LV, LVT
        "\xcc\x81",
        "\xe0\xa4\xbe", // combining acute, a spacing mark
        "\xf0\x9f\x91\x8b",
        "\xf0\x9f\x8f\xbd", // emoji, skin-tone modifier
        "\xc3\xa9",         // precomposed
        "\xff",
        "\x80",
        "\xc3", // invalid and truncated
    };
    std::mt19937 random(20);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % std::size(alphabet)];
        ASSERT_EQ(split(text), testing::referenceCharacters(text))
            << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace velmora
