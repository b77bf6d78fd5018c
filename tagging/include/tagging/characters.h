#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace velmora {

// Splits UTF-8 text into user-perceived characters (extended grapheme clusters). A byte that is
// not part of valid UTF-8 is a character of its own, so the characters always concatenate back
// to the input, byte for byte.
class CharacterCursor {
public:
    explicit CharacterCursor(std::string_view text) : text_(text) {}

    // The next character, or an empty view at the end.
    std::string_view next() {
        // Most text is Latin, and two code points below U+0300 always have a break between them,
        // except CR LF: those need no lookup of their properties.
        const std::size_t begin = pos_;
        const std::size_t first = latinLength(begin);
        if (first != 0 && text_[begin] != '\r' && latinLength(begin + first) != 0) {
            pos_ = begin + first;
            breakState_ = 0;
            return text_.substr(begin, first);
        }
        return nextCluster();
    }
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view nextCluster();
    // The length of the code point at k when it is below U+0300 (ASCII, or C2..CB and a
    // continuation byte); else 0.
    std::size_t latinLength(std::size_t k) const {
        if (k >= text_.size())
            return 0;
        const auto lead = static_cast<unsigned char>(text_[k]);
        if (lead < 0x80)
            return 1;
        if (lead >= 0xc2 && lead <= 0xcb && k + 1 < text_.size() &&
            (static_cast<unsigned char>(text_[k + 1]) & 0xc0) == 0x80)
            return 2;
        return 0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int breakState_ = 0;
};

// Calls f(character) for each character in order.
template <typename F> void forEachCharacter(std::string_view text, F&& f) {
    for (CharacterCursor cursor(text); !cursor.atEnd();)
        f(cursor.next());
}

std::size_t countCharacters(std::string_view text);

// Calls f(character, i, n) for each character, i counted from 1 of n. The count walks the text
// once; the ends of the first characters are kept from it, so that a short text is split once.
template <typename F> void forEachCharacterOf(std::string_view text, F&& f) {
    // ASCII without a CR is a character per byte, and most lines are that.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\r'; })) {
        for (std::size_t i = 0; i < text.size(); ++i)
            f(text.substr(i, 1), i + 1, text.size());
        return;
    }
    constexpr std::size_t kept = 256;
    std::array<std::size_t, kept> ends;
    std::size_t n = 0;
    for (CharacterCursor cursor(text); !cursor.atEnd(); ++n) {
        const std::string_view character = cursor.next();
        if (n < kept)
            ends[n] = static_cast<std::size_t>(character.data() - text.data()) + character.size();
    }
    for (std::size_t i = 0, begin = 0; i < n && i < kept; begin = ends[i++])
        f(text.substr(begin, ends[i] - begin), i + 1, n);
    if (n > kept) {
        CharacterCursor cursor(text);
        for (std::size_t i = 1; i <= n; ++i) {
            const std::string_view character = cursor.next();
            if (i > kept)
                f(character, i, n);
        }
    }
}

} // namespace velmora
