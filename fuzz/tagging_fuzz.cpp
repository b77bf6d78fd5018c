// Feeds arbitrary bytes through a fade and a random tagging into memory and checks that every
// span is well formed and that the characters give back the input.
#include "tagging/tagging.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

bool isColourCode(std::string_view code) {
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Parses the spans back and returns the joined characters. A character is one cluster, so it
// never holds the seven characters of "</font>" and the first one after it closes the span.
std::string unwrap(std::string_view tagged) {
    std::string joined;
    while (!tagged.empty()) {
        require(tagged.starts_with("<font color="));
        require(tagged.size() > 19 && isColourCode(tagged.substr(12, 6)) && tagged[18] == '>');
        tagged.remove_prefix(19);
        const std::size_t end = tagged.find("</font>", 1);
        require(end != std::string_view::npos);
        const std::string_view character = tagged.substr(0, end);
        require(velmora::countCharacters(character) == 1);
        joined.append(character);
        tagged.remove_prefix(end + 7);
    }
    return joined;
}

velmora::ColourGenerator generator;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    velmora::FadeScheme fade(size % 2 ? velmora::FadeMode::RedBlue : velmora::FadeMode::GreenRed);
    velmora::RandomScheme random(generator);
    for (velmora::ColourScheme* scheme : {static_cast<velmora::ColourScheme*>(&fade),
                                          static_cast<velmora::ColourScheme*>(&random)}) {
        std::string tagged;
        velmora::appendTaggedText(tagged, input, *scheme);
        require(unwrap(tagged) == input);
    }
    return 0;
}
