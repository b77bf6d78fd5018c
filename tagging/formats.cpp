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
    return put(out, character);
}

} // namespace velmora
