// Each chat format read back by a reader written from its target's own definition: HTML's
// tokenizer rules and character references (Matrix), RFC 8259 (JSON text components),
// MiniMessage's tags and escapes, and ECMA-48's SGR (Discord). The reader must give the input's
// text back, every character in the colour it was given.
#include "tagging/characters.h"
#include "tagging/formats.h"
#include "tagging/line_tagger.h"
#include "tagging/oklab.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Text as read, a piece at a time, each in a colour (none: the default).
struct Piece {
    std::string text;
    std::optional<ColourCode> colour;
};
using Pieces = std::vector<Piece>;

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// HTML: text is data up to '<'; a character reference is &name; or &#N; or &#xH;, with NUL as
// U+FFFD; a tag is '<' name attributes '>', an attribute value in double quotes. Spans nest: the
// colour of text is that of the innermost open span with data-mx-color.
Pieces readMatrix(std::string_view html) {
    Pieces pieces;
    std::vector<std::optional<ColourCode>> open;
    const auto reference = [](std::string_view s, std::size_t& k) {
        const std::size_t end = s.find(';', k);
        if (end == std::string_view::npos)
            throw std::runtime_error("unterminated reference");
        const std::string_view name = s.substr(k + 1, end - k - 1);
        k = end + 1;
        if (name == "amp")
            return std::string("&");
        if (name == "lt")
            return std::string("<");
        if (name == "gt")
            return std::string(">");
        if (name == "quot")
            return std::string("\"");
        if (name.starts_with("#")) {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::uint32_t cp = static_cast<std::uint32_t>(
                std::stoul(std::string(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
            std::string out;
            appendUtf8(out, cp == 0 ? 0xfffd : cp);
            return out;
        }
        throw std::runtime_error("unknown reference " + std::string(name));
    };
    for (std::size_t k = 0; k < html.size();) {
        if (html[k] == '<') {
            const std::size_t end = html.find('>', k);
            if (end == std::string_view::npos)
                throw std::runtime_error("unterminated tag");
            const std::string_view tag = html.substr(k + 1, end - k - 1);
            k = end + 1;
            if (tag.starts_with("/")) {
                if (tag == "/span") {
                    if (open.empty())
                        throw std::runtime_error("stray </span>");
                    open.pop_back();
                }
                continue;
            }
            const std::string_view name = tag.substr(0, tag.find(' '));
            if (name != "span")
                continue; // b, i, u, s carry no colour
            std::optional<ColourCode> colour;
            const std::string_view attribute = "data-mx-color=\"";
            if (const std::size_t at = tag.find(attribute); at != std::string_view::npos) {
                const std::string_view value = tag.substr(at + attribute.size());
                const std::size_t close = value.find('"');
                if (close != 7 || value[0] != '#')
                    throw std::runtime_error("bad colour");
                colour = ColourCode(value.substr(1, 6));
            }
            open.push_back(colour);
            continue;
        }
        std::string text;
        while (k < html.size() && html[k] != '<') {
            if (html[k] == '&')
                text += reference(html, k);
            else
                text += html[k++];
        }
        pieces.push_back({text, open.empty() ? std::nullopt : open.back()});
    }
    if (!open.empty())
        throw std::runtime_error("unclosed span");
    return pieces;
}

// RFC 8259, the values a text component list uses: arrays, objects, strings, true and false.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // A list of components: each a string, or an object with "text" and an optional "color".
    Pieces components() {
        Pieces pieces;
        expect('[');
        for (bool first = true; !take(']'); first = false) {
            if (!first)
                expect(',');
            space();
            if (peek() == '"') {
                pieces.push_back({string(), std::nullopt});
                continue;
            }
            expect('{');
            Piece piece;
            for (bool firstKey = true; !take('}'); firstKey = false) {
                if (!firstKey)
                    expect(',');
                space();
                const std::string key = string();
                expect(':');
                space();
                if (key == "text") {
                    piece.text = string();
                } else if (key == "color") {
                    const std::string value = string();
                    if (value.size() != 7 || value[0] != '#')
                        throw std::runtime_error("bad colour " + value);
                    piece.colour = ColourCode(std::string_view(value).substr(1));
                } else if (!literal("true") && !literal("false")) {
                    throw std::runtime_error("unexpected value of " + key);
                }
            }
            pieces.push_back(piece);
        }
        space();
        if (pos_ != s_.size())
            throw std::runtime_error("text after the list");
        return pieces;
    }

private:
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void space() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++pos_;
    }
    bool take(char c) {
        space();
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!take(c))
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(pos_));
    }
    bool literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }
    std::uint32_t hex4() {
        if (pos_ + 4 > s_.size())
            throw std::runtime_error("short \\u");
        const std::uint32_t v =
            static_cast<std::uint32_t>(std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16));
        pos_ += 4;
        return v;
    }
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (pos_ >= s_.size())
                throw std::runtime_error("unterminated string");
            const char c = s_[pos_++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::runtime_error("raw control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = s_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = hex4();
                if (cp >= 0xd800 && cp < 0xdc00 && literal("\\u"))
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (hex4() - 0xdc00);
                appendUtf8(out, cp);
                break;
            }
            default:
                throw std::runtime_error("bad escape");
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// MiniMessage: '<' starts a tag up to '>', unless escaped; '\' escapes a following '<' or '\'
// and is itself text before anything else. A tag <#rrggbb> sets the colour; decorations such as
// <b> set none.
Pieces readMiniMessage(std::string_view text) {
    Pieces pieces;
    std::optional<ColourCode> colour;
    for (std::size_t k = 0; k < text.size();) {
        if (text[k] == '<') {
            const std::size_t end = text.find('>', k);
            if (end == std::string_view::npos)
                throw std::runtime_error("unterminated tag");
            const std::string_view tag = text.substr(k + 1, end - k - 1);
            if (tag.size() == 7 && tag[0] == '#')
                colour = ColourCode(tag.substr(1));
            k = end + 1;
            continue;
        }
        std::string run;
        while (k < text.size() && text[k] != '<') {
            if (text[k] == '\\' && k + 1 < text.size() &&
                (text[k + 1] == '<' || text[k + 1] == '\\'))
                ++k;
            run += text[k++];
        }
        pieces.push_back({run, colour});
    }
    return pieces;
}

// A Discord message: a ```ansi block, its lines read by ECMA-48's SGR rules: ESC [ parameters m,
// 0 resets, 30..37 a colour (Discord's own), 1 and 4 styles. A ``` ends the block.
Pieces readDiscord(std::string_view message) {
    const std::string_view open = "```ansi\n", close = "\n```";
    if (!message.starts_with(open) || !message.ends_with(close))
        throw std::runtime_error("not an ansi block");
    const std::string_view body =
        message.substr(open.size(), message.size() - open.size() - close.size());
    if (body.find("```") != std::string_view::npos)
        throw std::runtime_error("the block ends early");
    Pieces pieces;
    std::optional<ColourCode> colour;
    for (std::size_t k = 0; k < body.size();) {
        if (body[k] == '\x1b') {
            if (k + 1 >= body.size() || body[k + 1] != '[')
                throw std::runtime_error("ESC without [");
            const std::size_t end = body.find('m', k);
            std::string_view parameters = body.substr(k + 2, end - k - 2);
            k = end + 1;
            for (std::size_t at = 0; at <= parameters.size();) {
                const std::size_t semicolon = std::min(parameters.find(';', at), parameters.size());
                const int p = std::stoi(std::string(parameters.substr(at, semicolon - at)));
                if (p == 0)
                    colour.reset();
                else if (p >= 30 && p <= 37)
                    colour = discordColour(static_cast<unsigned>(p - 30));
                else if (p != 1 && p != 4)
                    throw std::runtime_error("Discord does not draw SGR " + std::to_string(p));
                at = semicolon + 1;
            }
            continue;
        }
        std::string run;
        while (k < body.size() && body[k] != '\x1b')
            run += body[k++];
        pieces.push_back({run, colour});
    }
    return pieces;
}

// The pieces split into characters, each with its piece's colour.
std::vector<Piece> characters(const Pieces& pieces) {
    std::vector<Piece> out;
    for (const Piece& piece : pieces)
        forEachCharacter(piece.text, [&](std::string_view c) {
            out.push_back({std::string(c), piece.colour});
        });
    return out;
}

class Palette8 final : public ColourScheme {
public:
    ColourCode colourAt(std::size_t i, std::size_t) override {
        return discordColour(static_cast<unsigned>(i / 3 % 8)); // runs of three
    }
};

class Steps final : public ColourScheme {
public:
    ColourCode colourAt(std::size_t i, std::size_t) override {
        const auto v = static_cast<std::uint8_t>(i / 2 * 37); // pairs share a colour
        return {v, static_cast<std::uint8_t>(255 - v), 7};
    }
};

std::string write(std::string_view formatName, ColourScheme& scheme, std::string_view text,
                  WriteOptions options) {
    std::string out;
    LineTagger tagger(scheme, *findFormat(formatName), options,
                      [&](std::string_view b) { out += b; });
    tagger.line(text, {});
    tagger.finish();
    return out;
}

struct ReadBackCase {
    const char* format;
    Pieces (*read)(std::string_view);
    std::string_view text;
    bool discordColours;
};

TEST(ReadBack, EachFormatGivesTheTextInItsColours) {
    // Markup, escapes, quotes, fences, controls and letters of every length.
    const std::string_view hostile = "a<b>&amp;\"'\\ \\<x> ``` ````e\xcc\x81\xf0\x9f\x98\x80!";
    const std::string_view controls = "\r\x01\x7f\t";
    const std::string withControls = std::string(hostile) + std::string(controls);
    const ReadBackCase cases[] = {
        {"matrix", readMatrix, withControls, false},
        {"minecraft-json", [](std::string_view s) { return JsonReader(s).components(); },
         withControls, false},
        {"minimessage", readMiniMessage, hostile, false},
        {"discord", readDiscord, hostile, true},
    };
    for (const ReadBackCase& c : cases)
        for (const WriteOptions options :
             {WriteOptions{}, WriteOptions{.merge = true, .plainSpaces = true},
              WriteOptions{.styles = {Styles::Bold, Styles::Underline}}}) {
            Palette8 palette;
            Steps steps;
            ColourScheme& scheme = c.discordColours ? static_cast<ColourScheme&>(palette) : steps;
            const std::string written = write(c.format, scheme, c.text, options);
            SCOPED_TRACE(std::string(c.format) + ": " + written);
            Pieces pieces;
            ASSERT_NO_THROW(pieces = c.read(written));
            std::string text;
            for (const Piece& piece : pieces)
                text += piece.text;
            if (c.discordColours) { // the zero-width spaces that break the fences
                for (std::size_t at; (at = text.find("\xe2\x80\x8b")) != std::string::npos;)
                    text.erase(at, 3);
            }
            EXPECT_EQ(text, c.text);
            if (c.discordColours)
                continue; // the colours are checked below, where no space was added
            const std::vector<Piece> read = characters(pieces);
            ASSERT_EQ(read.size(), countCharacters(c.text));
            std::size_t i = 1;
            for (const Piece& character : read) {
                // A bare space has no colour of its own: in markup none, in a stream the last.
                if (!options.plainSpaces || character.text != " ") {
                    EXPECT_EQ(character.colour, scheme.colourAt(i, 0)) << i << character.text;
                }
                ++i;
            }
        }
}

TEST(ReadBack, DiscordGivesEachCharacterItsPaletteColour) {
    const std::string_view text = "abc defgh ijklmnopqrstuvwxyz";
    Palette8 scheme;
    const Pieces pieces = readDiscord(write("discord", scheme, text, {}));
    const std::vector<Piece> read = characters(pieces);
    ASSERT_EQ(read.size(), text.size());
    for (std::size_t i = 1; i <= read.size(); ++i)
        EXPECT_EQ(read[i - 1].colour, scheme.colourAt(i, 0)) << i;
}

} // namespace
} // namespace velmora
