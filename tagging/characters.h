#pragma once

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
    std::string_view next();
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int breakState_ = 0;
};

std::size_t countCharacters(std::string_view text);

// Calls f(character) for each character in order.
template <typename F> void forEachCharacter(std::string_view text, F&& f) {
    CharacterCursor cursor(text);
    while (!cursor.atEnd())
        f(cursor.next());
}

} // namespace velmora
