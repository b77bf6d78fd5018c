#include "tagging/gradient.h"

#include "tagging/oklab.h"
#include "wide.h"

#include <algorithm>

namespace velmora {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// a + (b-a)r/d to the nearest integer, halves upward, exactly: (2(a(d-r) + br) + d) / 2d, whose
// numerator takes up to 73 bits; the floor of the floor of x/d halved is that of x/2d.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, std::uint64_t r, std::uint64_t d) {
    const Wide twice = multiply(2 * a, d - r) + multiply(2 * b, r) + Wide{0, d};
    return static_cast<std::uint8_t>(divide(twice, d).first.low >> 1);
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
    const std::uint64_t gaps = stops_.size() - 1;
    const std::uint64_t d = n - 1;
    // (i-1)*gaps = q*d + r: past stop q by r/d of a gap; q = gaps only at the last stop itself.
    auto [q, r] = divide(multiply(i - 1, gaps), d);
    const auto j = static_cast<std::size_t>(q.low < gaps ? q.low : gaps - 1);
    if (j != q.low)
        r = d;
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
