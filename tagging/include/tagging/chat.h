#pragma once

#include "tagging/colour_code.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// What a chat counts a message's length in.
enum class LengthUnit : std::uint8_t {
    Bytes,
    // Code points, as the start bytes of UTF-8 sequences: how Discord's limit is counted.
    Characters,
    // UTF-16 code units, as Java's String.length() counts a Minecraft chat line.
    Utf16,
};

// The length of one message in a chat, and what to call it in a message.
struct ChatLimit {
    LengthUnit unit = LengthUnit::Bytes;
    std::size_t size = 0;    // 0: none
    std::string_view what{}; // "an IRC message"
};

// bytes, counted in unit. A byte that is not part of valid UTF-8 is one UTF-16 code unit, as a
// decoder puts U+FFFD in its place.
std::size_t countUnits(std::string_view bytes, LengthUnit unit);
// "bytes", "characters".
std::string_view unitName(LengthUnit unit);
// "256 characters (a Minecraft chat line)" for the chat's own limit, "300 characters" for
// another size.
std::string limitText(const ChatLimit& limit, std::size_t size);
// "173 of 256 characters (a Minecraft chat line)" against size (see limitText), or "173 bytes"
// for a size of 0: no limit.
std::string unitsText(std::size_t units, const ChatLimit& limit, std::size_t size);

// A background a chat draws its text on.
struct Background {
    std::string_view name;
    ColourCode colour;
};

// Discord's chat area: --background-primary of its dark theme (#313338 since the 2023 refresh of
// its colours) and of its light theme (white).
inline constexpr Background discordBackgrounds[] = {
    {"Discord dark", ColourCode(0x31, 0x33, 0x38)},
    {"Discord light", ColourCode(0xff, 0xff, 0xff)}};
// Minecraft draws chat on black at the text background opacity, 0.5 by default
// (textBackgroundOpacity in options.txt; alpha 127 of 255), over the world: over a dark world
// that is black, over the plains' day sky (sky_color 7907327, #78a7ff, in the game's data pack
// at worldgen/biome/plains.json) half of it.
inline constexpr Background minecraftBackgrounds[] = {
    {"Minecraft chat at night", ColourCode(0x00, 0x00, 0x00)},
    {"Minecraft chat by day", ColourCode(0x3c, 0x54, 0x80)}};
// Element's timeline: its themes' $background, which since the move to the Compound design
// tokens is --cpd-color-bg-canvas-default, the theme's --cpd-color-theme-bg: #101317 dark,
// #ffffff light (@vector-im/compound-design-tokens, assets/web/css/cpd-theme-dark-base.css and
// cpd-common-semantic.css). #15191e was the dark theme's before them.
inline constexpr Background elementBackgrounds[] = {
    {"Element dark", ColourCode(0x10, 0x13, 0x17)},
    {"Element light", ColourCode(0xff, 0xff, 0xff)}};
// IRC clients and terminals: their usual black or white.
inline constexpr Background terminalBackgrounds[] = {{"black", ColourCode(0x00, 0x00, 0x00)},
                                                     {"white", ColourCode(0xff, 0xff, 0xff)}};

} // namespace velmora
