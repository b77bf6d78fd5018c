#include "tagging/characters.h"

#include <utf8proc.h>

namespace velmora {

namespace {

constexpr int invalidCodepoint = -1;

// Decodes one code point at text[pos]; an invalid sequence yields one byte and invalidCodepoint.
int decode(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        length = 1;
        return byte;
    }
    utf8proc_int32_t cp = 0;
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
    const utf8proc_ssize_t got =
        utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (got <= 0 || cp < 0) {
        length = 1;
        return invalidCodepoint;
    }
    length = static_cast<std::size_t>(got);
    return cp;
}

} // namespace

std::string_view CharacterCursor::nextSlow() {
    const std::size_t begin = pos_;
    if (begin >= text_.size())
        return {};
    std::size_t length = 0;
    int current = decode(text_, pos_, length);
    pos_ += length;
    while (pos_ < text_.size()) {
        if (current == invalidCodepoint) {
            breakState_ = 0;
            break;
        }
        const auto following = static_cast<unsigned char>(text_[pos_]);
        // utf8proc's state only carries information across non-ASCII sequences.
        if (current < 0x80 && following < 0x80) {
            if (current == '\r' && following == '\n') {
                current = '\n';
                ++pos_;
                breakState_ = 0;
                continue;
            }
            breakState_ = 0;
            break;
        }
        // Nothing joins an ASCII character to what comes before it, except a Prepend mark
        // (GB9b); so here one property look-up decides.
        if (following < 0x80 && following != '\r' && following != '\n') {
            if (utf8proc_get_property(current)->boundclass != UTF8PROC_BOUNDCLASS_PREPEND) {
                breakState_ = 0;
                break;
            }
        }
        const int upcoming = decode(text_, pos_, length);
        if (upcoming == invalidCodepoint) {
            breakState_ = 0;
            break;
        }
        if (utf8proc_grapheme_break_stateful(current, upcoming, &breakState_))
            break;
        current = upcoming;
        pos_ += length;
    }
    return {text_.data() + begin, pos_ - begin};
}

std::size_t countCharacters(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](std::string_view) { ++count; });
    return count;
}

std::vector<std::string_view> splitCharacters(std::string_view text) {
    std::vector<std::string_view> characters;
    characters.reserve(text.size());
    forEachCharacter(text, [&](std::string_view c) { characters.push_back(c); });
    return characters;
}

} // namespace velmora
