// The page's way into the core: the same runs and formats as the window and velmora-tag, with
// the page built in memory (a browser has no file to write it to).

#include "tagging/by_length.h"
#include "tagging/characters.h"
#include "tagging/colour_code.h"
#include "tagging/colour_vision.h"
#include "tagging/contrast.h"
#include "tagging/fit.h"
#include "tagging/formats.h"
#include "tagging/line_tagger.h"
#include "tagging/oklab.h"
#include "tagging/request.h"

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

// How readable a run's colours are on one of its chat's backgrounds.
struct Legibility {
    std::string_view background;
    std::string lowest; // contrast ratio, to two places; nothing for no colours
    std::string hard;   // the characters under hardContrast, their indices comma-separated
};

// The contrast under which a character is marked: WCAG's least for large text and for graphics.
constexpr double hardContrast = 3;

// One run's results, each the bytes it names; error says why nothing was tagged.
struct Tagged {
    std::string output;   // the format's bytes: the clipboard's text
    std::string richText; // the clipboard's html flavour
    std::string page;     // sample.htm
    // Six hex digits a character: the colour the format shows, after a fit; none for a character
    // drawn without a colour of its own.
    std::string colours;
    std::string lengths; // each character's length in bytes, comma-separated
    unsigned characters = 0;
    std::string caption; // the scheme's, for the page's announcement
    std::string error;
    std::string units;  // "173 of 256 characters (a Minecraft chat line)"
    bool over = false;  // the output passes the limit
    std::string fitted; // what the fit did: "in 12 runs", "the text alone", or nothing
    std::vector<Legibility> legibility; // on each of the chat's backgrounds
};

// text as one line of format, with its line end or without, fitted by fit.
std::string tagLine(std::string_view text, ColourScheme& scheme, const Format& format,
                    WriteOptions options, std::string_view lineEnd, LineFit* fit = nullptr) {
    std::string out;
    LineTagger tagger(scheme, format, options, [&](std::string_view block) { out.append(block); });
    if (fit != nullptr)
        tagger.fitLines(*fit);
    tagger.line(text, lineEnd);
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

// A run of text: the format's bytes (what velmora-tag writes for text as TEXT, without the line
// end, fitted as its --fit fits it), and in the colours the format then shows and with the same
// options the page and the rich text; its size and its contrast as --check tells them.
Tagged tagAll(std::string_view text, const CheckedRequest& request, ColourScheme& scheme) {
    Tagged tagged;
    const Format& format = request.format();
    RecordedColours recorder(scheme);
    LineReport report;
    LineFit fit(format, request.options(), FitChoice{request.fit(), request.random()},
                [&](const LineReport& line) { report = line; });
    tagged.output = tagLine(text, recorder, format, request.options(), "\n", &fit);
    if (!tagged.output.empty() && tagged.output.back() == '\n')
        tagged.output.pop_back();

    // Each character as drawn: the colour of its run, none for one drawn bare.
    std::vector<std::optional<ColourCode>> drawn(recorder.recorded().size());
    for (std::size_t k = 0; k < report.shown.size(); ++k)
        drawn.at(report.shownAt[k]) = report.shown[k];
    std::vector<ColourCode> drawnColours = recorder.recorded();
    for (std::size_t k = 0; k < drawn.size(); ++k)
        if (drawn[k] && report.outcome == LineReport::Outcome::Fitted)
            drawnColours[k] = *drawn[k];

    // Without colour codes: its text alone is too long, or takes all the room one run needs.
    const bool bare = report.outcome != LineReport::Outcome::AsIs && report.runs == 0;

    ReplayedColours replay(drawnColours);
    LineTagger page = pageTagger(replay, request.options(),
                                 [&](std::string_view block) { tagged.page.append(block); });
    page.line(text, {});
    page.finish();
    tagged.richText = std::string(richTextHeader) +
                      tagLine(text, replay, richTextFormat(), request.options(), {});
    tagged.characters = static_cast<unsigned>(recorder.recorded().size());
    tagged.caption = std::string(request.caption());
    std::size_t k = 0;
    forEachCharacter(text, [&](std::string_view character) {
        if (!bare)
            tagged.colours +=
                drawn.at(k) ? drawn[k]->hex() : shownColour(format, drawnColours.at(k)).hex();
        else
            tagged.colours += "------";
        ++k;
        if (!tagged.lengths.empty())
            tagged.lengths += ',';
        tagged.lengths += std::to_string(character.size());
    });

    // Against the limit of the fit, else the chat's own, as --check tells it.
    const std::size_t limit = request.fit() != 0 ? request.fit() : format.limit.size;
    tagged.units = unitsText(report.units, format.limit, limit);
    tagged.over = limit != 0 && report.units > limit;
    tagged.fitted = fitWords(report);
    for (const Background& background : format.backgrounds) {
        Legibility legibility{background.name, {}, {}};
        if (!report.shown.empty())
            legibility.lowest = twoPlaces(lowestContrast(report.shown, background.colour));
        for (std::size_t s = 0; s < report.shown.size(); ++s)
            if (contrastRatio(report.shown[s], background.colour) < hardContrast) {
                if (!legibility.hard.empty())
                    legibility.hard += ',';
                legibility.hard += std::to_string(report.shownAt[s]);
            }
        tagged.legibility.push_back(std::move(legibility));
    }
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

// The fields of a record the page wrote: each its length in four bytes, low byte first, then its
// bytes.
std::vector<std::string_view> fields(std::string_view record) {
    std::vector<std::string_view> out;
    while (record.size() >= 4) {
        std::uint32_t size = 0;
        for (int k = 3; k >= 0; --k)
            size = size << 8 | static_cast<unsigned char>(record[static_cast<std::size_t>(k)]);
        record.remove_prefix(4);
        out.push_back(record.substr(0, size));
        record.remove_prefix(out.back().size());
    }
    return out;
}

// The request of the page's record of names and values, velmora-tag's long option names; the
// message of the first name that is no choice.
TagRequest requestOf(std::string_view record, std::string& error) {
    TagRequest request;
    const std::vector<std::string_view> pairs = fields(record);
    for (std::size_t k = 0; k + 1 < pairs.size() && error.empty(); k += 2)
        error = request.set(pairs[k], pairs[k + 1]);
    return request;
}

} // namespace

} // namespace velmora::web

// The entry points the page calls. Strings come as pointer and size; the text is UTF-8.
extern "C" {

// A run of text with the request (a record of names and values): error, output, rich text, page,
// shown colours, character lengths, the count, the random colours' state after it, the scheme's
// caption, the size against the limit, "1" when over it, what the fit did, then for each of the
// chat's backgrounds its name, the lowest contrast and the characters under 3:1. The page keeps the
// state from run to run (0 at load, as the window starts): nothing is kept here between calls.
EMSCRIPTEN_KEEPALIVE char* velmora_tag(const char* text, std::size_t textSize, const char* request,
                                       std::size_t requestSize, std::uint32_t state) {
    using namespace velmora;
    using namespace velmora::web;
    Tagged tagged;
    std::uint32_t after = state;
    std::string error;
    const Checked checked = check(requestOf(view(request, requestSize), error), Naming::labels);
    if (error.empty() && checked.request) {
        Colouring colouring = checked.request->colours(ColourGenerator(state));
        tagged = tagAll(view(text, textSize), *checked.request, colouring.scheme());
        after = colouring.state();
    } else {
        tagged.error = error.empty() ? checked.error : error;
    }
    Record record;
    record.add(tagged.error)
        .add(tagged.output)
        .add(tagged.richText)
        .add(tagged.page)
        .add(tagged.colours)
        .add(tagged.lengths)
        .add(std::to_string(tagged.characters))
        .add(std::to_string(after))
        .add(tagged.caption)
        .add(tagged.units)
        .add(tagged.over ? "1" : "")
        .add(tagged.fitted);
    for (const Legibility& legibility : tagged.legibility)
        record.add(legibility.background).add(legibility.lowest).add(legibility.hard);
    return record.release();
}

// The schemes, name and caption in turn, in the window's order.
EMSCRIPTEN_KEEPALIVE char* velmora_schemes() {
    velmora::web::Record record;
    for (const velmora::SchemeName& scheme : velmora::schemeTable())
        record.add(scheme.name).add(scheme.caption);
    return record.release();
}

// The blends' names, the default first.
EMSCRIPTEN_KEEPALIVE char* velmora_blends() {
    velmora::web::Record record;
    for (const velmora::BlendName& blend : velmora::blendTable())
        record.add(blend.name);
    return record.release();
}

// The styles, name and message in turn: the message why format cannot write the style, or
// nothing when it can.
EMSCRIPTEN_KEEPALIVE char* velmora_styles(const char* format, std::size_t size) {
    using namespace velmora;
    web::Record record;
    for (const StyleName& style : styleNames) {
        TagRequest request;
        request.format = std::string(web::view(format, size));
        request.style = std::string(style.name);
        record.add(style.name).add(check(request, Naming::labels).error);
    }
    return record.release();
}

// A gradient list's message (nothing when it is one), then its stops as six hex digits each.
EMSCRIPTEN_KEEPALIVE char* velmora_stops(const char* list, std::size_t size) {
    using namespace velmora;
    const Stops stops = parseGradient(web::view(list, size), Naming::labels);
    web::Record record;
    record.add(stops.error);
    for (const ColourCode& stop : stops.stops)
        record.add(stop.hex());
    return record.release();
}

// What the page's choices start from, and tell of: the most stops of a gradient, the default
// format and the default scheme.
EMSCRIPTEN_KEEPALIVE char* velmora_defaults() {
    return velmora::web::Record()
        .add(std::to_string(velmora::maxGradientStops))
        .add(velmora::defaultFormat)
        .add(velmora::defaultScheme)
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

// colours, six hex digits each, as a person with vision sees them: 0 protanopia, 1 deuteranopia,
// 2 tritanopia. A group with a dash in it (a character without a colour) is kept as it is.
EMSCRIPTEN_KEEPALIVE char* velmora_colour_vision(const char* colours, std::size_t size,
                                                 unsigned vision) {
    using namespace velmora;
    std::string seen(web::view(colours, size));
    for (std::size_t at = 0; at + 6 <= seen.size(); at += 6)
        if (seen.compare(at, 6, "------") != 0)
            seen.replace(at, 6,
                         simulateColourVision(ColourCode(std::string_view(seen).substr(at, 6)),
                                              static_cast<ColourVision>(vision % 3))
                             .hex());
    return web::Record().add(seen).release();
}

EMSCRIPTEN_KEEPALIVE void velmora_free(char* record) {
    std::free(record);
}

} // extern "C"
