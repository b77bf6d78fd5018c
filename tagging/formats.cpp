#include "tagging/formats.h"

#include <charconv>
#include <cstring>

namespace velmora {

namespace {

char* put(char* out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

} // namespace

char* writeHtmlSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "<font color=");
    out = put(out, colour.view());
    *out++ = '>';
    out = put(out, character);
    return put(out, "</font>");
}

char* writeBbcodeSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "[color=#");
    out = put(out, colour.view());
    *out++ = ']';
    out = put(out, character);
    return put(out, "[/color]");
}

char* writeAnsiSpan(char* out, ColourCode colour, std::string_view character) {
    out = put(out, "\x1b[38;2");
    for (int c = 0; c < 3; ++c) {
        *out++ = ';';
        out = std::to_chars(out, out + 3, colour.component(c)).ptr;
    }
    *out++ = 'm';
    // A control character is one character of its own, so only whole characters need a look.
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1 && ((first < 0x20 && first != '\t') || first == 0x7f)) {
        *out++ = '^';
        *out++ = static_cast<char>(first ^ 0x40);
        return out;
    }
    if (character.size() == 2 && first == 0xc2) {
        const auto second = static_cast<unsigned char>(character[1]);
        if (second >= 0x80 && second < 0xa0) { // U+0080..U+009F
            out = put(out, "M-^");
            *out++ = static_cast<char>(second - 0x80 + 0x40);
            return out;
        }
    }
    return put(out, character);
}

} // namespace velmora
