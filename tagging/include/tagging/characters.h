#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

// Splits UTF-8 text into user-perceived characters (extended grapheme clusters). A byte that is
// not part of valid UTF-8 is a character of its own, so the characters always concatenate back
// to the input, byte for byte.
class CharacterCursor {
public:
    explicit CharacterCursor(std::string_view text) : text_(text) {}

    // The next character, or an empty view at the end.
    std::string_view next() {
        const std::size_t begin = pos_;
        const std::size_t size = text_.size();
        // Most text is ASCII, and ASCII before ASCII always breaks, except CR LF.
        if (begin < size) {
            const auto first = static_cast<unsigned char>(text_[begin]);
            if (first < 0x80 && first != '\r' &&
                (begin + 1 == size || static_cast<unsigned char>(text_[begin + 1]) < 0x80)) {
                pos_ = begin + 1;
                breakState_ = 0;
                return {text_.data() + begin, 1};
            }
        }
        return nextSlow();
    }
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view nextSlow();

    std::string_view text_;
    std::size_t pos_ = 0;
    int breakState_ = 0;
};

std::size_t countCharacters(std::string_view text);

// All characters at once, for callers that need the count before the first character.
std::vector<std::string_view> splitCharacters(std::string_view text);

// Calls f(character) for each character in order.
template <typename F> void forEachCharacter(std::string_view text, F&& f) {
    CharacterCursor cursor(text);
    while (!cursor.atEnd())
        f(cursor.next());
}

// Calls f(character, i, n) for each character, i counted from 1 of n. ASCII text without CR is
// one character a byte; other ASCII is walked twice (counting is nearly free there); the rest is
// split once and kept.
template <typename F> void forEachCharacterOf(std::string_view text, F&& f) {
    unsigned char bits = 0; // an OR over all bytes, which the compiler vectorises
    for (char c : text)
        bits |= static_cast<unsigned char>(c);
    const bool ascii = bits < 0x80;
    const bool cr = ascii && text.find('\r') != std::string_view::npos;
    if (ascii && !cr) {
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n; ++i)
            f(std::string_view(text.data() + i, 1), i + 1, n);
        return;
    }
    if (ascii) {
        const std::size_t n = countCharacters(text);
        CharacterCursor cursor(text);
        for (std::size_t i = 1; i <= n; ++i)
            f(cursor.next(), i, n);
        return;
    }
    // Short lines, most of them, keep their character ends on the stack rather than the heap.
    constexpr std::size_t shortText = 256;
    if (text.size() <= shortText) {
        std::uint16_t ends[shortText];
        std::size_t n = 0, at = 0;
        forEachCharacter(text, [&](std::string_view c) {
            at += c.size();
            ends[n++] = static_cast<std::uint16_t>(at);
        });
        for (std::size_t i = 0, begin = 0; i < n; begin = ends[i++])
            f(std::string_view(text.data() + begin, ends[i] - begin), i + 1, n);
        return;
    }
    const auto characters = splitCharacters(text);
    for (std::size_t i = 0; i < characters.size(); ++i)
        f(characters[i], i + 1, characters.size());
}

} // namespace velmora
