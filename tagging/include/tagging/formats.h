#pragma once

#include "tagging/colour_code.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora {

// The preview page's first line (CR LF included) and its last line.
inline constexpr std::string_view pageHeader =
    "<body bgcolor=404040 leftmargin=5 topmargin=5><p><font size=4>\r\n";
inline constexpr std::string_view pageFooter = "</p></body>\r\n";

// The character stands unescaped: the output is meant to be pasted as markup.
inline constexpr std::size_t spanOverhead = 26;

// Writes the span at p, which has room for spanOverhead + character.size() bytes.
inline char* writeColourSpan(char* p, ColourCode colour, std::string_view character) {
    // Fixed-size copies compile to plain moves; this runs once per character.
    std::memcpy(p, "<font color=", 12);
    std::memcpy(p + 12, colour.view().data(), 6);
    p[18] = '>';
    p += 19;
    switch (character.size()) { // most characters are 1 to 4 bytes: fixed-size copies
    case 1:
        *p = character[0];
        break;
    case 2:
        std::memcpy(p, character.data(), 2);
        break;
    case 3:
        std::memcpy(p, character.data(), 3);
        break;
    case 4:
        std::memcpy(p, character.data(), 4);
        break;
    default:
        std::memcpy(p, character.data(), character.size());
    }
    p += character.size();
    std::memcpy(p, "</font>", 7);
    return p + 7;
}

inline void appendColourSpan(std::string& out, ColourCode colour, std::string_view character) {
    const std::size_t at = out.size();
    out.resize(at + spanOverhead + character.size());
    writeColourSpan(out.data() + at, colour, character);
}

// Forum markup: [color=#rrggbb]c[/color].
void appendBbcodeSpan(std::string& out, ColourCode colour, std::string_view character);

// A 24-bit terminal colour escape before the character.
void appendAnsiSpan(std::string& out, ColourCode colour, std::string_view character);
inline constexpr std::string_view ansiReset = "\x1b[0m";

} // namespace velmora
