// Lines fitted to their chat's limit: the output fits, reads back as the text, holds the most
// runs that fit, and places them as well as a search over every splitting can.
#include "chat_readers.h"
#include "tagging/characters.h"
#include "tagging/fade.h"
#include "tagging/fit.h"
#include "tagging/formats.h"
#include "tagging/gradient.h"
#include "tagging/line_tagger.h"
#include "tagging/rainbow.h"
#include "tagging/random_colours.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace velmora::testing;

TEST(ChatUnits, CountAsEachChatCounts) {
    struct Case {
        std::string_view text;
        std::size_t bytes, characters, utf16;
    };
    const Case cases[] = {
        {"abc", 3, 3, 3},
        {"caf\xc3\xa9", 5, 4, 4},                                   // é: 2 bytes
        {"\xc2\xa7x", 3, 2, 2},                                     // §
        {"\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd", 8, 2, 4},              // 👋🏽: two beyond U+FFFF
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", 8, 4, 4},              // שלום
        {"a\xffz", 3, 3, 3},                                        // a lone byte: one U+FFFD
        {"\xe2\x80\x8b", 3, 1, 1},                                  // a zero-width space
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", 11, 3, 5}, // 👨‍👩: ZWJ between two
        // Past eight ASCII bytes, which are counted together.
        {"&#ff0000abcdefgh\xf0\x9f\x91\x8bz", 21, 18, 19},
        {"abcdefghi\xe4\xb8\x96"
         "abcdefg\xff"
         "h",
         21, 19, 19}};
    for (const Case& c : cases) {
        EXPECT_EQ(countUnits(c.text, LengthUnit::Bytes), c.bytes) << c.text;
        EXPECT_EQ(countUnits(c.text, LengthUnit::Characters), c.characters) << c.text;
        EXPECT_EQ(countUnits(c.text, LengthUnit::Utf16), c.utf16) << c.text;
    }
}

TEST(ChatUnits, FormatRowsNameTheirChatsLimits) {
    struct Case {
        const char* format;
        LengthUnit unit;
        std::size_t size;
    };
    const Case cases[] = {
        {"irc", LengthUnit::Bytes, 400},         {"discord", LengthUnit::Characters, 2000},
        {"minecraft", LengthUnit::Utf16, 256},   {"minecraft-section", LengthUnit::Utf16, 256},
        {"minimessage", LengthUnit::Utf16, 256}, {"html", LengthUnit::Bytes, 0},
        {"minecraft-json", LengthUnit::Bytes, 0}};
    for (const Case& c : cases) {
        const Format* format = findFormat(c.format);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->limit.size, c.size) << c.format;
        if (c.size != 0) {
            EXPECT_EQ(format->limit.unit, c.unit) << c.format;
        }
    }
    for (const char* chat : {"irc", "discord", "minecraft", "matrix", "ansi"})
        EXPECT_EQ(findFormat(chat)->backgrounds.size(), 2u) << chat;
}

// Chat lines of many scripts.
const std::string_view lines[] = {
    "hello there, this is a line of ordinary chat text & more, with a comma or two, and then some "
    "more words to make it long enough for every chat",
    "caf\xc3\xa9 na\xc3\xafve \xc3\xbc"
    "ber Stra\xc3\x9f"
    "e, \xe4\xb8\x96\xe7\x95\x8c\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd "
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 "
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 ok ``` <b>&amp; "
    "\\< again and again, and again",
    "short"};

enum class SchemeKind { Fade, Random, OklabGradient, Rainbow };

std::unique_ptr<ColourScheme> makeScheme(SchemeKind kind, ColourGenerator& generator) {
    switch (kind) {
    case SchemeKind::Fade:
        return std::make_unique<FadeScheme>(FadeMode::RedBlue);
    case SchemeKind::Random:
        return std::make_unique<RandomScheme>(generator);
    case SchemeKind::OklabGradient:
        return std::make_unique<GradientScheme>(
            std::vector{ColourCode("ff0000"), ColourCode("00ff00"), ColourCode("0000ff")},
            Blend::Oklab);
    case SchemeKind::Rainbow:
        return std::make_unique<RainbowScheme>();
    }
    return nullptr;
}

struct Line {
    std::vector<std::string_view> characters;
    std::vector<ColourCode> colours;
};

Line lineOf(std::string_view text, ColourScheme& scheme) {
    Line line;
    forEachCharacter(text, [&](std::string_view c) { line.characters.push_back(c); });
    line.colours.resize(line.characters.size());
    scheme.colours(1, line.characters.size(), line.colours);
    return line;
}

// What a reader of the format gives, and the text as the format shows it.
struct Reading {
    Pieces (*read)(std::string_view);
    bool shown; // controls and fences as the terminal formats show them
};
Reading readingOf(std::string_view format) {
    if (format == "irc")
        return {readIrc, true};
    if (format == "discord")
        return {readDiscord, true};
    if (format == "minimessage")
        return {readMiniMessage, false};
    if (format == "minecraft-section")
        return {readMinecraftSection, false};
    return {readMinecraft, false};
}

double distance(ColourCode x, ColourCode y) {
    const Oklab a = toOklab(x), b = toOklab(y);
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

TEST(Fit, EveryLineFitsReadsBackAndHoldsTheMostRuns) {
    const char* formats[] = {"minecraft", "minecraft-section", "minimessage", "irc", "discord"};
    const WriteOptions optionSets[] = {
        {}, {.merge = true, .plainSpaces = true}, {.styles = {Styles::Bold, Styles::Underline}}};
    for (const char* name : formats) {
        const Format& format = *findFormat(name);
        const Reading reading = readingOf(name);
        // The chat's own limit, and tighter ones.
        for (const std::size_t limit : {format.limit.size, std::size_t{300}, std::size_t{170}})
            for (SchemeKind kind : {SchemeKind::Fade, SchemeKind::Random, SchemeKind::OklabGradient,
                                    SchemeKind::Rainbow})
                for (const WriteOptions& options : optionSets)
                    for (std::string_view text : lines) {
                        ColourGenerator generator;
                        const auto scheme = makeScheme(kind, generator);
                        const Line line = lineOf(text, *scheme);
                        LineReport report;
                        LineFit fit(format, options, {limit, kind == SchemeKind::Random},
                                    [&](const LineReport& r) { report = r; });
                        std::string out;
                        fit.line(out, line.characters, line.colours);
                        SCOPED_TRACE(std::string(name) + " in " + std::to_string(limit) +
                                     ", scheme " + std::to_string(static_cast<int>(kind)) + ": " +
                                     out);
                        const std::size_t units = countUnits(out, format.limit.unit);
                        EXPECT_EQ(report.units, units);
                        if (report.outcome == LineReport::Outcome::TextAlone) {
                            EXPECT_GT(units, limit);
                            continue;
                        }
                        EXPECT_LE(units, limit);
                        Pieces pieces;
                        ASSERT_NO_THROW(pieces = reading.read(out));
                        std::string read = textOf(pieces);
                        if (reading.shown) // the zero-width spaces that break the fences
                            for (std::size_t at;
                                 (at = read.find("\xe2\x80\x8b")) != std::string::npos;)
                                read.erase(at, 3);
                        EXPECT_EQ(read, text);
                        if (report.outcome != LineReport::Outcome::Fitted)
                            continue;
                        // In the room it took the fit writes the same; with room for one more
                        // code of any size, it writes the same or passes the limit.
                        for (const std::size_t room : {report.units, limit + 20}) {
                            std::string again;
                            LineFit(format, options, {room, kind == SchemeKind::Random})
                                .line(again, line.characters, line.colours);
                            if (again != out) {
                                EXPECT_GT(room, limit);
                                EXPECT_GT(countUnits(again, format.limit.unit), limit)
                                    << "in " << room << ": " << again;
                            }
                        }
                        if (format.palette != nullptr)
                            continue;
                        // Each character in one of the line's colours, none farther from its
                        // own than the fit says; for random colours, its run's first.
                        const std::vector<Piece> each = characters(pieces);
                        ASSERT_EQ(each.size(), line.characters.size());
                        double largest = 0;
                        for (std::size_t k = 0; k < each.size(); ++k) {
                            if (options.plainSpaces && line.characters[k] == " ")
                                continue;
                            ASSERT_TRUE(each[k].colour.has_value()) << k;
                            EXPECT_NE(std::find(line.colours.begin(), line.colours.end(),
                                                *each[k].colour),
                                      line.colours.end());
                            largest = std::max(largest, distance(line.colours[k], *each[k].colour));
                            if (kind == SchemeKind::Random && k > 0 && each[k - 1].colour &&
                                *each[k].colour != *each[k - 1].colour) {
                                EXPECT_EQ(*each[k].colour, line.colours[k]) << k;
                            }
                        }
                        EXPECT_NEAR(largest, report.largestDifference, 1e-9);
                    }
    }
}

TEST(Fit, ALineThatFitsIsWrittenAsWithoutTheFit) {
    for (const Format& format : formatTable())
        for (const WriteOptions options :
             {WriteOptions{}, WriteOptions{.merge = true, .plainSpaces = true}}) {
            FadeScheme scheme(FadeMode::GreenRed);
            std::string plain, fitted;
            LineTagger tagger(scheme, format, options, [&](std::string_view b) { plain += b; });
            tagger.feed("fits, &amp; \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd\nand so does this\n");
            tagger.finish();
            LineFit fit(format, options, {100000, false});
            LineTagger fitting(scheme, format, options, [&](std::string_view b) { fitted += b; });
            fitting.fitLines(fit);
            fitting.feed("fits, &amp; \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd\nand so does this\n");
            fitting.finish();
            EXPECT_EQ(fitted, plain) << format.name;
        }
}

TEST(Fit, LinesOfOneLengthInOneFitAreEachPlacedAsAlone) {
    // A fade gives them the same colours, whose placing one fit keeps from line to line; their
    // texts differ in size, so they differ in how many runs fit.
    const std::string_view same[] = {
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "\xf0\x9f\x91\x8b\xf0\x9f\x91\x8b\xf0\x9f\x91\x8b\xf0\x9f\x91\x8b"
        "cccccccccccccccccccccccccccccccccccccccc",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    const Format& format = *findFormat("minecraft");
    FadeScheme redBlue(FadeMode::RedBlue), greenRed(FadeMode::GreenRed);
    LineFit kept(format, {}, {200, false});
    for (std::string_view text : same)
        for (ColourScheme* scheme :
             {static_cast<ColourScheme*>(&redBlue), static_cast<ColourScheme*>(&greenRed)}) {
            const Line line = lineOf(text, *scheme);
            ASSERT_EQ(line.characters.size(), 44u);
            std::string once, alone;
            kept.line(once, line.characters, line.colours);
            LineFit fresh(format, {}, {200, false});
            fresh.line(alone, line.characters, line.colours);
            EXPECT_EQ(once, alone) << text;
        }
}

TEST(Fit, TheTextAloneIsNeverLongerThanTheLineInOneColour) {
    // Where the line in one colour fits, the fit takes it that the text alone does too.
    const WriteOptions optionSets[] = {
        {}, {.plainSpaces = true}, {.styles = {Styles::Bold, Styles::Underline}}};
    std::vector<std::string_view> texts(std::begin(lines), std::end(lines));
    texts.insert(texts.end(), {"a&b,c", " x, ", "x\xe2\x82y\xff", "`"});
    for (const Format& format : formatTable())
        for (const WriteOptions& options : optionSets)
            for (std::string_view text : texts) {
                FadeScheme scheme(FadeMode::RedBlue);
                const Line line = lineOf(text, scheme);
                std::string bare, one;
                LineWriter bareWriter(format, options);
                WriteOptions merged = options;
                merged.merge = true;
                LineWriter oneWriter(format, merged);
                for (std::string_view character : line.characters) {
                    bareWriter.bare(bare, character);
                    oneWriter.character(one, line.colours[0], character);
                }
                bareWriter.endLine(bare);
                oneWriter.endLine(one);
                EXPECT_LE(countUnits(bare, format.limit.unit), countUnits(one, format.limit.unit))
                    << format.name << ": " << bare << " / " << one;
            }
}

TEST(Fit, TheColoursShownAreReportedOnlyWhenAskedFor) {
    // A line that fits as it is, and one that is fitted: the same bytes either way.
    const Format& format = *findFormat("minecraft");
    for (const std::size_t limit : {std::size_t{100000}, std::size_t{200}}) {
        FadeScheme scheme(FadeMode::RedBlue);
        const Line line = lineOf(lines[0], scheme);
        std::string asked, unasked;
        LineReport withColours, without;
        LineFit(format, {}, {limit, false, true}, [&](const LineReport& r) {
            withColours = r;
        }).line(asked, line.characters, line.colours);
        LineFit(format, {}, {limit, false, false}, [&](const LineReport& r) {
            without = r;
        }).line(unasked, line.characters, line.colours);
        EXPECT_EQ(unasked, asked) << limit;
        EXPECT_EQ(without.units, withColours.units) << limit;
        EXPECT_EQ(withColours.shown.size(), line.characters.size() - 29) << limit; // less spaces
        EXPECT_TRUE(without.shown.empty()) << limit;
    }
}

TEST(Fit, TextThatAloneIsTooLongIsWrittenWithoutColours) {
    for (const char* name : {"minecraft", "irc", "discord"}) {
        const Format& format = *findFormat(name);
        FadeScheme scheme(FadeMode::RedBlue);
        const Line line = lineOf(lines[0], scheme);
        LineReport report;
        LineFit fit(format, {}, {40, false}, [&](const LineReport& r) { report = r; });
        std::string out;
        fit.line(out, line.characters, line.colours);
        EXPECT_EQ(report.outcome, LineReport::Outcome::TextAlone) << name;
        EXPECT_GT(report.units, 40u);
        const Pieces pieces = readingOf(name).read(out);
        EXPECT_EQ(textOf(pieces), lines[0]) << name;
        for (const Piece& piece : pieces)
            EXPECT_FALSE(piece.colour.has_value()) << name << ": " << out;
    }
}

TEST(Fit, TextAloneGetsOneReplacementForEachCutOffSequence) {
    // A cut-off sequence of two stray bytes reads as one U+FFFD, as with colours.
    const std::string_view text = "x\xe2\x82y\xf0\x9f\x91z";
    for (const char* name : {"minecraft", "minimessage", "irc", "discord"}) {
        const Format& format = *findFormat(name);
        FadeScheme scheme(FadeMode::RedBlue);
        const Line line = lineOf(text, scheme);
        LineReport report;
        LineFit fit(format, {}, {2, false}, [&](const LineReport& r) { report = r; });
        std::string out;
        fit.line(out, line.characters, line.colours);
        EXPECT_EQ(report.outcome, LineReport::Outcome::TextAlone) << name;
        EXPECT_EQ(textOf(readingOf(name).read(out)), "x\xef\xbf\xbdy\xef\xbf\xbdz")
            << name << ": " << out;
    }
}

// The smallest largest distance over every way to split the line into runs and give each run
// one of its colours (random colours: its first), written as the fit writes runs, that fits.
double bruteForce(const Format& format, WriteOptions options, const Line& line, std::size_t limit,
                  bool firstColour) {
    const std::size_t n = line.characters.size();
    double best = INFINITY;
    options.merge = true;
    for (std::size_t cuts = 0; cuts < (std::size_t{1} << (n - 1)); ++cuts) {
        std::vector<std::pair<std::size_t, std::size_t>> runs; // [begin, end)
        for (std::size_t k = 0, begin = 0; k < n; ++k)
            if (k + 1 == n || (cuts >> k & 1) != 0) {
                runs.emplace_back(begin, k + 1);
                begin = k + 1;
            }
        std::vector<std::size_t> choice(runs.size(), 0); // an offset into each run
        for (;;) {
            std::string out;
            LineWriter writer(format, options);
            double largest = 0;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const ColourCode colour = line.colours[runs[r].first + choice[r]];
                for (std::size_t k = runs[r].first; k < runs[r].second; ++k) {
                    writer.character(out, colour, line.characters[k]);
                    largest = std::max(largest, distance(colour, line.colours[k]));
                }
            }
            writer.endLine(out);
            if (countUnits(out, format.limit.unit) <= limit)
                best = std::min(best, largest);
            std::size_t r = 0; // the next choice of colours
            while (r < runs.size() &&
                   (firstColour || ++choice[r] == runs[r].second - runs[r].first))
                choice[r++] = 0;
            if (r == runs.size())
                break;
        }
    }
    return best;
}

TEST(Fit, PlacesRunsAsWellAsEverySplitting) {
    struct Case {
        const char* format;
        std::size_t limit;
        std::string_view text;
    };
    const Case cases[] = {
        {"minecraft", 60, "twelve chars"},
        {"minecraft", 40, "caf\xc3\xa9 \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd ok!"},
        {"minecraft-section", 80, "twelve chars"},
        {"minimessage", 50, "a<b\\c d e f"},
        // Behind a & a code is written anyway, so a run may begin there for nothing.
        {"minecraft", 70, "a&b&c d&e f"},
        // Neighbouring runs in one palette colour share a code.
        {"irc", 30, "twelve chars"},
        {"irc", 24, "caf\xc3\xa9 \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd ok!"},
        {"irc", 27, "a,b, c,d e,f"}, // a code before a comma takes a guard
        {"discord", 44, "twelve chars"},
        {"discord", 36, "caf\xc3\xa9 \xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd ok!"},
    };
    // Random colours take many draws each: a line's runs then come out of many shapes.
    const std::uint32_t states[] = {0, 1, 2, 3, 4, 5, 6, 7, 1000003, 4000000007};
    for (const Case& c : cases)
        for (SchemeKind kind : {SchemeKind::Fade, SchemeKind::Random, SchemeKind::Rainbow})
            for (const std::uint32_t state : states) {
                if (kind != SchemeKind::Random && state != 0)
                    break;
                ColourGenerator generator(state);
                const auto scheme = makeScheme(kind, generator);
                const Line line = lineOf(c.text, *scheme);
                ASSERT_LE(line.characters.size(), 12u);
                const Format& format = *findFormat(c.format);
                LineReport report;
                LineFit fit(format, {}, {c.limit, kind == SchemeKind::Random},
                            [&](const LineReport& r) { report = r; });
                std::string out;
                fit.line(out, line.characters, line.colours);
                SCOPED_TRACE(std::string(c.format) + " " + std::string(c.text) + ", scheme " +
                             std::to_string(static_cast<int>(kind)) + ", state " +
                             std::to_string(state) + ": " + out);
                ASSERT_EQ(report.outcome, LineReport::Outcome::Fitted);
                ASSERT_GT(report.runs, 0u);
                EXPECT_NEAR(report.largestDifference,
                            bruteForce(format, {}, line, c.limit, kind == SchemeKind::Random),
                            1e-12);
            }
}

} // namespace
} // namespace velmora
