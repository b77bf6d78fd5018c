#include "tagging/rainbow.h"

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

bool inGamut(const LinearRgb& rgb) {
    return rgb.r >= 0 && rgb.r <= 1 && rgb.g >= 0 && rgb.g <= 1 && rgb.b >= 0 && rgb.b <= 1;
}

LinearRgb atChroma(double chroma, double cosHue, double sinHue) {
    return linearFromOklab({rainbowLightness, chroma * cosHue, chroma * sinHue});
}

} // namespace

ColourCode rainbowColour(double hue) {
    const double radians = hue * std::numbers::pi / 180;
    const double cosHue = std::cos(radians), sinHue = std::sin(radians);
    LinearRgb rgb = atChroma(rainbowChroma, cosHue, sinHue);
    if (!inGamut(rgb)) {
        double low = 0, high = rainbowChroma; // low is in the gamut, high not
        for (int k = 0; k < 40; ++k) {
            const double middle = (low + high) / 2;
            (inGamut(atChroma(middle, cosHue, sinHue)) ? low : high) = middle;
        }
        rgb = atChroma(low, cosHue, sinHue);
    }
    return fromLinear(rgb);
}

ColourCode RainbowScheme::colourAt(std::size_t i, std::size_t n) {
    return rainbowColour(rainbowStartHue +
                         360.0 * static_cast<double>(i - 1) / static_cast<double>(n));
}

} // namespace velmora
