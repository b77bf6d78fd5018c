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
    return writeShown(out, character);
}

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

} // namespace velmora
