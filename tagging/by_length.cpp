#include "tagging/by_length.h"

#include <algorithm>

namespace velmora {

const std::vector<ColourCode>* ColoursByLength::line(std::size_t n) {
    if (n == 0 || n > maxLength)
        return nullptr;
    if (byLength_.size() <= n)
        byLength_.resize(n + 1);
    std::vector<ColourCode>& colours = byLength_[n];
    if (colours.empty()) {
        colours.resize(n);
        scheme_.colours(1, n, colours);
    }
    return &colours;
}

ColourCode ColoursByLength::colourAt(std::size_t i, std::size_t n) {
    if (const auto* colours = line(n))
        return (*colours)[i - 1];
    return scheme_.colourAt(i, n);
}

void ColoursByLength::colours(std::size_t first, std::size_t n, std::span<ColourCode> out) {
    if (const auto* colours = line(n)) {
        std::copy_n(colours->begin() + static_cast<std::ptrdiff_t>(first - 1), out.size(),
                    out.begin());
        return;
    }
    scheme_.colours(first, n, out);
}

} // namespace velmora
