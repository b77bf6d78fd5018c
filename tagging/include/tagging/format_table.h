#pragma once

#include "tagging/formats.h"

#include <string_view>

namespace velmora {

// A named output format: velmora-tag's --format and the browser page's choice both list this
// table, so a format added here appears in both.
struct FormatChoice {
    std::string_view name;
    const SpanFormat* spans;
    bool page; // the html spans inside the window's whole page
    std::string_view about;
};

inline constexpr FormatChoice formatTable[] = {
    {"html", &SpanFormat::Html, false, "<font color=rrggbb>c</font> for each character"},
    {"page", &SpanFormat::Html, true, "the html in a whole page, as the window writes it"},
    {"bbcode", &SpanFormat::Bbcode, false, "[color=#rrggbb]c[/color]"},
    {"ansi", &SpanFormat::Ansi, false, "24-bit terminal colours"},
    {"ansi256", &SpanFormat::Ansi256, false, "256-colour terminals: the nearest xterm colour"},
    {"ansi16", &SpanFormat::Ansi16, false, "16-colour terminals: the nearest basic colour"},
    {"irc", &SpanFormat::Irc, false, "mIRC colour codes ^CNN: the nearest of IRC's 99 colours"},
    {"css", &SpanFormat::Css, false, "<span style=\"color:#rrggbb\">c</span>, escaped"},
    {"minecraft", &SpanFormat::Minecraft, false, "&#rrggbb before each character"}};

} // namespace velmora
