#include "test_support.h"

#include <utf8proc.h>

namespace velmora::testing {

std::vector<std::string> referenceCharacters(std::string_view text) {
    std::vector<std::string> characters;
    utf8proc_int32_t state = 0;
    bool previousValid = false;
    utf8proc_int32_t previous = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t got =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                             static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        const bool valid = got > 0;
        const std::size_t length = valid ? static_cast<std::size_t>(got) : 1;
        bool breakHere = true;
        if (valid && previousValid)
            breakHere = utf8proc_grapheme_break_stateful(previous, cp, &state);
        else
            state = 0;
        if (breakHere || characters.empty())
            characters.emplace_back();
        characters.back().append(text.substr(pos, length));
        previousValid = valid;
        previous = cp;
        pos += length;
    }
    return characters;
}

} // namespace velmora::testing
