#pragma once

#include "tagging/colour_code.h"

#include <string>
#include <string_view>

namespace velmora {

// The preview page's first line (CR LF included) and its last line.
inline constexpr std::string_view pageHeader =
    "<body bgcolor=404040 leftmargin=5 topmargin=5><p><font size=4>\r\n";
inline constexpr std::string_view pageFooter = "</p></body>\r\n";

// The character stands unescaped: the output is meant to be pasted as markup.
inline void appendColourSpan(std::string& out, ColourCode colour, std::string_view character) {
    out.append("<font color=").append(colour.view()).append(">");
    out.append(character).append("</font>");
}

inline std::string colourSpan(ColourCode colour, std::string_view character) {
    std::string span;
    span.reserve(26 + character.size());
    appendColourSpan(span, colour, character);
    return span;
}

// Forum markup: [color=#rrggbb]c[/color].
void appendBbcodeSpan(std::string& out, ColourCode colour, std::string_view character);

// A 24-bit terminal colour escape before the character.
void appendAnsiSpan(std::string& out, ColourCode colour, std::string_view character);
inline constexpr std::string_view ansiReset = "\x1b[0m";

} // namespace velmora
