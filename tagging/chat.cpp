#include "tagging/chat.h"

#include <cstdint>
#include <cstring>

namespace velmora {

std::size_t countUnits(std::string_view bytes, LengthUnit unit) {
    if (unit == LengthUnit::Bytes)
        return bytes.size();
    std::size_t count = 0;
    if (unit == LengthUnit::Characters) {
        for (char c : bytes)
            count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        return count;
    }
    for (std::size_t k = 0; k < bytes.size();) {
        // Eight ASCII bytes at a time: the codes and most chat text are ASCII.
        if (k + 8 <= bytes.size()) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, bytes.data() + k, 8);
            if ((eight & 0x8080808080808080u) == 0) {
                count += 8;
                k += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(bytes[k]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xc2 && lead < 0xe0 ? 2
                                   : lead >= 0xe0 && lead < 0xf0 ? 3
                                   : lead >= 0xf0 && lead < 0xf5 ? 4
                                                                 : 0;
        std::size_t valid = length != 0 && k + length <= bytes.size() ? length : 0;
        for (std::size_t c = 1; c < valid; ++c)
            if ((static_cast<unsigned char>(bytes[k + c]) & 0xc0) != 0x80)
                valid = 0;
        if (valid == 0) { // a lone byte: one U+FFFD
            ++count;
            ++k;
            continue;
        }
        count += valid == 4 ? 2 : 1; // beyond U+FFFF: a surrogate pair
        k += valid;
    }
    return count;
}

std::string_view unitName(LengthUnit unit) {
    return unit == LengthUnit::Bytes ? "bytes" : "characters";
}

std::string limitText(const ChatLimit& limit, std::size_t size) {
    std::string text = std::to_string(size);
    text.append(" ").append(unitName(limit.unit));
    if (size == limit.size)
        text.append(" (").append(limit.what).append(")");
    return text;
}

std::string unitsText(std::size_t units, const ChatLimit& limit, std::size_t size) {
    // Appended piece by piece: GCC 12 at -O3 takes "a" + std::string for an overlapping copy.
    std::string text = std::to_string(units);
    if (size != 0)
        text.append(" of ").append(limitText(limit, size));
    else
        text.append(" ").append(unitName(limit.unit));
    return text;
}

} // namespace velmora
