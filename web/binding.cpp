// The page's way into the core: the same runs and formats as the window and velmora-tag, with
// the page built in memory (a browser has no file to write it to).

#include "tagging/characters.h"
#include "tagging/colour_code.h"
#include "tagging/fade.h"
#include "tagging/formats.h"
#include "tagging/gradient.h"
#include "tagging/line_tagger.h"
#include "tagging/oklab.h"
#include "tagging/random_colours.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::web {

namespace {

// What the page asks for, by velmora-tag's names. A gradient (a comma list) replaces the scheme.
struct Settings {
    std::string scheme = "red-blue";
    std::string format = "html";
    std::string gradient;
    std::string blend = "srgb";
    double skip = 0; // a JS number; velmora-tag takes at most 100000000
};

// One run's results, each the bytes it names; error says why nothing was tagged.
struct Tagged {
    std::string output;   // the format's bytes: the clipboard's text
    std::string richText; // the clipboard's html flavour
    std::string page;     // sample.htm: header line, html spans, footer line
    std::string colours;  // six hex digits a character: the colour the format shows
    std::string lengths;  // each character's length in bytes, comma-separated
    unsigned characters = 0;
    std::string error;
};

constexpr double maxSkip = 100000000;
constexpr std::size_t maxStops = 16;

// A format of the core's table that a run can write: all but the page, which a run makes anyway.
const Format* runFormat(std::string_view name) {
    const Format* format = findFormat(name);
    return format != nullptr && !format->page ? format : nullptr;
}

std::optional<std::vector<ColourCode>> parseStops(std::string_view list) {
    std::vector<ColourCode> stops;
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(list.find(',', begin), list.size());
        const auto colour = parseColour(list.substr(begin, end - begin));
        if (!colour)
            return std::nullopt;
        stops.push_back(*colour);
        if (end == list.size())
            break;
        begin = end + 1;
    }
    if (stops.size() < 2 || stops.size() > maxStops)
        return std::nullopt;
    return stops;
}

// The scheme the settings name, drawing on generator for the random colours; an error message
// when they name none.
std::unique_ptr<ColourScheme> makeScheme(const Settings& settings, ColourGenerator& generator,
                                         std::string& error) {
    if (!settings.gradient.empty()) {
        const auto stops = parseStops(settings.gradient);
        if (!stops) {
            error = "Gradient takes 2 to 16 colours rrggbb or #rrggbb, joined by commas";
            return nullptr;
        }
        if (settings.blend != "srgb" && settings.blend != "oklab") {
            error = "Blend is srgb or oklab";
            return nullptr;
        }
        return std::make_unique<GradientScheme>(*stops, settings.blend == "oklab" ? Blend::Oklab
                                                                                  : Blend::Srgb);
    }
    if (settings.scheme == "red-blue")
        return std::make_unique<FadeScheme>(FadeMode::RedBlue);
    if (settings.scheme == "green-red")
        return std::make_unique<FadeScheme>(FadeMode::GreenRed);
    if (settings.scheme == "random")
        return std::make_unique<RandomScheme>(generator);
    error = "unknown scheme '" + settings.scheme + "'";
    return nullptr;
}

// Remembers the colours a scheme gave, so that every output of a run has the same ones.
class Recorder final : public ColourScheme {
public:
    explicit Recorder(ColourScheme& scheme) : scheme_(scheme) {}
    ColourCode colourAt(std::size_t i, std::size_t n) override {
        colours_.push_back(scheme_.colourAt(i, n));
        return colours_.back();
    }
    void colours(std::size_t first, std::size_t n, std::span<ColourCode> out) override {
        scheme_.colours(first, n, out);
        colours_.insert(colours_.end(), out.begin(), out.end());
    }
    bool needsLength() const override { return scheme_.needsLength(); }
    const std::vector<ColourCode>& recorded() const { return colours_; }

private:
    ColourScheme& scheme_;
    std::vector<ColourCode> colours_;
};

// Gives the recorded colours again, position by position.
class Replay final : public ColourScheme {
public:
    explicit Replay(const std::vector<ColourCode>& colours) : colours_(colours) {}
    ColourCode colourAt(std::size_t i, std::size_t) override { return colours_.at(i - 1); }

private:
    const std::vector<ColourCode>& colours_;
};

// What velmora-tag writes for text as TEXT in format, without the line end.
std::string formatLine(std::string_view text, ColourScheme& scheme, const Format& format) {
    std::string out;
    LineTagger tagger(scheme, format, WriteOptions{},
                      [&](std::string_view block) { out.append(block); });
    tagger.line(text, "\n");
    tagger.finish();
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The window's spans of text: in its page (header line, spans, footer line) or alone.
std::string windowSpans(std::string_view text, ColourScheme& scheme, const SpanFormat& spans,
                        bool page) {
    std::string out;
    LineTagger tagger(scheme, spans, page, [&](std::string_view block) { out.append(block); });
    tagger.line(text, {});
    tagger.finish();
    return out;
}

// The colour a format shows for colour: its palette's nearest where it has one.
ColourCode shownColour(const Format& format, ColourCode colour) {
    if (format.palette == nullptr)
        return colour;
    const Palette& palette = format.palette();
    return palette.colour(palette.nearest(colour));
}

// A run of text: the format's bytes, and in the same colours the page and the rich text, as
// the window makes them.
Tagged tagAll(const std::string& text, const Settings& settings, ColourGenerator& generator) {
    Tagged tagged;
    const Format* format = runFormat(settings.format);
    if (format == nullptr) {
        tagged.error = "unknown format '" + settings.format + "'";
        return tagged;
    }
    auto scheme = makeScheme(settings, generator, tagged.error);
    if (!scheme)
        return tagged;
    Recorder recorder(*scheme);
    tagged.output = formatLine(text, recorder, *format);
    Replay replay(recorder.recorded());
    tagged.page = windowSpans(text, replay, SpanFormat::Html, true);
    tagged.richText =
        std::string(richTextHeader) + windowSpans(text, replay, SpanFormat::RichText, false);
    tagged.characters = static_cast<unsigned>(recorder.recorded().size());
    std::size_t k = 0;
    forEachCharacter(text, [&](std::string_view character) {
        tagged.colours += shownColour(*format, recorder.recorded().at(k++)).hex();
        if (!tagged.lengths.empty())
            tagged.lengths += ',';
        tagged.lengths += std::to_string(character.size());
    });
    return tagged;
}

// A record for the page: each field as its length in four bytes, low byte first, then its
// bytes; in a malloc'd block that the page gives back to velmora_free.
class Record {
public:
    Record& add(std::string_view field) {
        const auto size = static_cast<std::uint32_t>(field.size());
        for (int k = 0; k < 4; ++k)
            bytes_ += static_cast<char>(size >> 8 * k & 0xff);
        bytes_.append(field);
        return *this;
    }
    char* release() const {
        std::unique_ptr<char, decltype(&std::free)> block(
            static_cast<char*>(std::malloc(bytes_.size() + 4)), &std::free);
        if (!block)
            return nullptr;
        const auto size = static_cast<std::uint32_t>(bytes_.size());
        for (int k = 0; k < 4; ++k)
            block.get()[k] = static_cast<char>(size >> 8 * k & 0xff);
        std::memcpy(block.get() + 4, bytes_.data(), bytes_.size());
        return block.release();
    }

private:
    std::string bytes_;
};

std::string_view view(const char* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(data, size);
}

} // namespace

} // namespace velmora::web

// The entry points the page calls. Strings come as pointer and size; the text is UTF-8.
extern "C" {

// A run of text: error, output, rich text, page, shown colours, character lengths, the count,
// and the random colours' state after it. The page keeps the state from run to run (0 at load,
// as the window starts): nothing is kept here between calls.
EMSCRIPTEN_KEEPALIVE char* velmora_tag(const char* text, std::size_t textSize, const char* scheme,
                                       const char* format, const char* gradient, const char* blend,
                                       std::uint32_t state, double skip) {
    using namespace velmora;
    using namespace velmora::web;
    Settings settings{scheme, format, gradient, blend, skip};
    ColourGenerator generator(state);
    Tagged tagged;
    // NaN and fractions too: a JS number that is no count of characters must not reach the cast.
    if (!(skip >= 0 && skip <= maxSkip) ||
        static_cast<double>(static_cast<std::uint64_t>(skip)) != skip) {
        tagged.error = "skip takes a whole number of characters, 0 to 100000000";
    } else {
        for (auto k = static_cast<std::uint64_t>(skip); k > 0; --k)
            nextRandomColour(generator);
        tagged = tagAll(std::string(view(text, textSize)), settings, generator);
    }
    return Record()
        .add(tagged.error)
        .add(tagged.output)
        .add(tagged.richText)
        .add(tagged.page)
        .add(tagged.colours)
        .add(tagged.lengths)
        .add(std::to_string(tagged.characters))
        .add(std::to_string(generator.state()))
        .release();
}

// The formats a run can write, name and description in turn: the core's table without `page`.
EMSCRIPTEN_KEEPALIVE char* velmora_formats() {
    velmora::web::Record record;
    for (const velmora::Format& format : velmora::formatTable())
        if (!format.page)
            record.add(format.name).add(format.about);
    return record.release();
}

// How many characters text holds, as a run counts them.
EMSCRIPTEN_KEEPALIVE std::size_t velmora_count(const char* text, std::size_t size) {
    return velmora::countCharacters(velmora::web::view(text, size));
}

// Where each character of text ends, in bytes, comma-separated: the field cuts a paste there.
EMSCRIPTEN_KEEPALIVE char* velmora_character_ends(const char* text, std::size_t size) {
    std::string ends;
    std::size_t at = 0;
    velmora::forEachCharacter(velmora::web::view(text, size), [&](std::string_view character) {
        at += character.size();
        if (!ends.empty())
            ends += ',';
        ends += std::to_string(at);
    });
    return velmora::web::Record().add(ends).release();
}

EMSCRIPTEN_KEEPALIVE void velmora_free(char* record) {
    std::free(record);
}

} // extern "C"
