#pragma once

#include "tagging/colour_code.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The preview page's first line (CR LF included) and its last line.
inline constexpr std::string_view pageHeader =
    "<body bgcolor=404040 leftmargin=5 topmargin=5><p><font size=4>\r\n";
inline constexpr std::string_view pageFooter = "</p></body>\r\n";

// How one character and its colour are written: html font tags (the window's tagged text),
// forum bbcode, or 24-bit terminal colours.
struct SpanFormat {
    // Writes the span at out, which has room for maxSize(character.size()) bytes; returns the
    // end of what it wrote.
    char* (*write)(char* out, ColourCode colour, std::string_view character);
    // A span is at most this many bytes beside twice its character.
    std::size_t overhead;
    // Follows the spans of a line that has any.
    std::string_view lineClose;

    std::size_t maxSize(std::size_t characterSize) const { return overhead + 2 * characterSize; }
    void append(std::string& out, ColourCode colour, std::string_view character) const {
        const std::size_t at = out.size();
        out.resize(at + maxSize(character.size()));
        out.resize(
            static_cast<std::size_t>(write(out.data() + at, colour, character) - out.data()));
    }

    static const SpanFormat Html, Bbcode, Ansi;
};

// <font color=rrggbb>c</font>; the character stands unescaped, as the output is meant to be
// pasted as markup.
char* writeHtmlSpan(char* out, ColourCode colour, std::string_view character);
// [color=#rrggbb]c[/color]
char* writeBbcodeSpan(char* out, ColourCode colour, std::string_view character);
// ESC[38;2;r;g;bm before the character, shown as writeShown shows it.
char* writeAnsiSpan(char* out, ColourCode colour, std::string_view character);
// The character as a terminal may show it: every control character in it other than TAB in
// caret notation, as cat -v shows it (^M, ^[, ^?, M-^[ for a C1 control or a lone byte 0x80 to
// 0x9F), so that the text cannot drive the terminal. At most 2 more bytes than twice its size.
char* writeShown(char* out, std::string_view character);

inline constexpr std::string_view ansiReset = "\x1b[0m";

inline constexpr SpanFormat SpanFormat::Html{writeHtmlSpan, 26, {}};
inline constexpr SpanFormat SpanFormat::Bbcode{writeBbcodeSpan, 23, {}};
inline constexpr SpanFormat SpanFormat::Ansi{writeAnsiSpan, 19 + 2, ansiReset};

} // namespace velmora
