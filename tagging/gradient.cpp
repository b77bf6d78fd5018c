#include "tagging/gradient.h"

#include "tagging/oklab.h"

#include <algorithm>

namespace velmora {

namespace {

using u128 = unsigned __int128;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// a + (b-a)r/d to the nearest integer, halves upward, exactly.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, u128 r, u128 d) {
    const u128 twice = 2 * (a * (d - r) + b * r) + d;
    return static_cast<std::uint8_t>(twice / (2 * d));
}

} // namespace

std::optional<ColourCode> parseColour(std::string_view text) {
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), isHex))
        return std::nullopt;
    return ColourCode(text);
}

GradientScheme::GradientScheme(std::vector<ColourCode> stops, Blend blend)
    : stops_(std::move(stops)), blend_(blend) {
    // Each character's mix starts from its two stops in Oklab: converted once, not per character.
    if (blend_ == Blend::Oklab)
        for (ColourCode stop : stops_)
            labs_.push_back(toOklab(stop));
}

ColourCode GradientScheme::colourAt(std::size_t i, std::size_t n) {
    if (n <= 1)
        return stops_.front();
    const u128 gaps = stops_.size() - 1;
    const u128 d = n - 1;
    const u128 p = u128{i - 1} * gaps;
    const auto j = static_cast<std::size_t>(std::min<u128>(p / d, gaps - 1));
    const u128 r = p - u128{j} * d;
    const ColourCode a = stops_[j], b = stops_[j + 1];
    if (r == 0)
        return a;
    if (r == d)
        return b;
    if (blend_ == Blend::Srgb)
        return {mix(a.red(), b.red(), r, d), mix(a.green(), b.green(), r, d),
                mix(a.blue(), b.blue(), r, d)};
    const double t = static_cast<double>(r) / static_cast<double>(d);
    const Oklab x = labs_[j], y = labs_[j + 1];
    return fromOklab({x.L + (y.L - x.L) * t, x.a + (y.a - x.a) * t, x.b + (y.b - x.b) * t});
}

} // namespace velmora
