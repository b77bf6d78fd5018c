#include "tagging/formats.h"

#include <charconv>

namespace velmora {

void appendBbcodeSpan(std::string& out, ColourCode colour, std::string_view character) {
    out.append("[color=#").append(colour.view()).append("]");
    out.append(character).append("[/color]");
}

void appendAnsiSpan(std::string& out, ColourCode colour, std::string_view character) {
    out.append("\x1b[38;2");
    for (int c = 0; c < 3; ++c) {
        char digits[4];
        const auto end = std::to_chars(digits, digits + sizeof digits, colour.component(c)).ptr;
        out.push_back(';');
        out.append(digits, end);
    }
    out.push_back('m');
    out.append(character);
}

} // namespace velmora
