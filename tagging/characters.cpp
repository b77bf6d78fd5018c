#include "tagging/characters.h"

#include <utf8proc.h>

namespace velmora {

namespace {

constexpr utf8proc_int32_t invalidCodepoint = -1;

// Decodes the code point at text[pos] and its length; an invalid sequence is one byte long.
utf8proc_int32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
    if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
        length = 1;
        return byte;
    }
    utf8proc_int32_t cp = invalidCodepoint;
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
    const utf8proc_ssize_t got =
        utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    length = got > 0 ? static_cast<std::size_t>(got) : 1;
    return got > 0 ? cp : invalidCodepoint;
}

} // namespace

std::string_view CharacterCursor::nextCluster() {
    const std::size_t begin = pos_;
    if (begin >= text_.size())
        return {};
    std::size_t length = 0;
    utf8proc_int32_t current = decode(text_, pos_, length);
    pos_ += length;
    while (pos_ < text_.size()) {
        // An invalid byte stands alone: nothing joins it on either side.
        if (current == invalidCodepoint)
            break;
        const utf8proc_int32_t upcoming = decode(text_, pos_, length);
        if (upcoming == invalidCodepoint ||
            utf8proc_grapheme_break_stateful(current, upcoming, &breakState_))
            break;
        current = upcoming;
        pos_ += length;
    }
    if (current == invalidCodepoint)
        breakState_ = 0; // the next character starts afresh
    return text_.substr(begin, pos_ - begin);
}

std::size_t countCharacters(std::string_view text) {
    std::size_t count = 0;
    for (CharacterCursor cursor(text); !cursor.atEnd(); cursor.next())
        ++count;
    return count;
}

} // namespace velmora
