#include "tagging/formats.h"

#include <array>
#include <cstring>

namespace velmora {

namespace {

char* put(char* out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// Most characters are one byte, which a store puts faster than a call to memcpy.
char* putCharacter(char* out, std::string_view character) {
    if (character.size() == 1) {
        *out = character[0];
        return out + 1;
    }
    return put(out, character);
}

// The two hex digits of every byte value, so that a colour's six digits are three copies.
constexpr auto hexPairs = [] {
    std::array<char, 512> pairs{};
    for (unsigned v = 0; v < 256; ++v)
        dectohex(static_cast<std::uint8_t>(v), &pairs[2 * v]);
    return pairs;
}();

char* putHex(char* out, ColourCode colour) {
    std::memcpy(out, &hexPairs[2 * colour.red()], 2);
    std::memcpy(out + 2, &hexPairs[2 * colour.green()], 2);
    std::memcpy(out + 4, &hexPairs[2 * colour.blue()], 2);
    return out + 6;
}

// The decimal digits of every byte value, three places each, and how many of them count.
struct Decimal {
    char digits[3];
    std::uint8_t size;
};
constexpr auto decimals = [] {
    std::array<Decimal, 256> all{};
    for (unsigned v = 0; v < 256; ++v) {
        Decimal& d = all[v];
        d.size = v >= 100 ? 3 : v >= 10 ? 2 : 1;
        for (unsigned k = d.size, rest = v; k > 0; --k, rest /= 10)
            d.digits[k - 1] = static_cast<char>('0' + rest % 10);
    }
    return all;
}();

// Writes all three places, which the span's room allows, and moves on by the digits that count.
char* putDecimal(char* out, unsigned value) {
    const Decimal& d = decimals[value];
    std::memcpy(out, d.digits, 3);
    return out + d.size;
}

// The character with & < > and " as entities.
char* putEscaped(char* out, std::string_view character) {
    for (char c : character) {
        switch (c) {
        case '&':
            out = put(out, "&amp;");
            break;
        case '<':
            out = put(out, "&lt;");
            break;
        case '>':
            out = put(out, "&gt;");
            break;
        case '"':
            out = put(out, "&quot;");
            break;
        default:
            *out++ = c;
        }
    }
    return out;
}

// open, the six digits, middle, the character escaped, close.
char* putEscapedSpan(char* out, std::string_view open, ColourCode colour, std::string_view middle,
                     std::string_view character, std::string_view close) {
    out = putHex(put(out, open), colour);
    out = putEscaped(put(out, middle), character);
    return put(out, close);
}

} // namespace

char* writeShown(char* out, std::string_view character) {
    // A character is a grapheme cluster of valid UTF-8 or a lone byte, so a byte below 0x80 is
    // an ASCII code point and C2 80..9F is U+0080..U+009F, whatever stands around them.
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) >= 0x80) {
        const auto lone = static_cast<unsigned char>(character[0]);
        if (lone < 0xa0) {
            out = put(out, "M-^");
            *out++ = static_cast<char>(lone - 0x80 + 0x40);
            return out;
        }
    }
    for (std::size_t k = 0; k < character.size(); ++k) {
        const auto byte = static_cast<unsigned char>(character[k]);
        const auto next =
            k + 1 < character.size() ? static_cast<unsigned char>(character[k + 1]) : 0;
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            *out++ = '^';
            *out++ = static_cast<char>(byte ^ 0x40);
        } else if (byte == 0xc2 && next >= 0x80 && next < 0xa0) {
            out = put(out, "M-^");
            *out++ = static_cast<char>(next - 0x80 + 0x40);
            ++k;
        } else {
            *out++ = static_cast<char>(byte);
        }
    }
    return out;
}

char* writeHtmlSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "<font color=");
    out = putHex(out, colour);
    *out++ = '>';
    out = putCharacter(out, character);
    return put(out, "</font>");
}

char* writeBbcodeSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "[color=#");
    out = putHex(out, colour);
    *out++ = ']';
    out = putCharacter(out, character);
    return put(out, "[/color]");
}

char* writeAnsiSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "\x1b[38;2");
    for (int c = 0; c < 3; ++c) {
        *out++ = ';';
        out = putDecimal(out, colour.component(c));
    }
    *out++ = 'm';
    return writeShown(out, character);
}

char* writeAnsi256Span(char* out, unsigned index, std::string_view character) {
    out = put(out, "\x1b[38;5;");
    out = putDecimal(out, 16 + index);
    *out++ = 'm';
    return writeShown(out, character);
}

char* writeAnsi16Span(char* out, unsigned index, std::string_view character) {
    out = put(out, "\x1b[");
    *out++ = index < 8 ? '3' : '9';
    *out++ = static_cast<char>('0' + index % 8);
    *out++ = 'm';
    return writeShown(out, character);
}

char* writeIrcSpan(char* out, unsigned index, std::string_view character) {
    *out++ = '\x03';
    *out++ = static_cast<char>('0' + index / 10);
    *out++ = static_cast<char>('0' + index % 10);
    if (character[0] == ',')
        out = put(out, "\x02\x02");
    return putCharacter(out, character);
}

char* writeCssSpan(char* out, ColourCode colour, std::string_view character) {
    return putEscapedSpan(out, "<span style=\"color:#", colour, "\">", character, "</span>");
}

char* writeMinecraftSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "&#");
    out = putHex(out, colour);
    return putCharacter(out, character);
}

char* writeRichTextSpan(char* out, ColourCode colour, std::string_view character) {
    return putEscapedSpan(out, "<font color=\"#", colour, "\">", character, "</font>");
}

char* writeAnsi256Nearest(char* out, ColourCode colour, std::string_view character) {
    return writeAnsi256Span(out, xtermCubePalette().nearest(colour), character);
}

char* writeAnsi16Nearest(char* out, ColourCode colour, std::string_view character) {
    return writeAnsi16Span(out, xtermBasicPalette().nearest(colour), character);
}

char* writeIrcNearest(char* out, ColourCode colour, std::string_view character) {
    return writeIrcSpan(out, ircPalette().nearest(colour), character);
}

} // namespace velmora
