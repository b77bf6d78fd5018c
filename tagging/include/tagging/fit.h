#pragma once

#include "tagging/chat.h"
#include "tagging/colour_code.h"
#include "tagging/formats.h"
#include "tagging/line_writer.h"
#include "tagging/oklab.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How a line should fit its chat.
struct FitChoice {
    // Every line in at most this many of the format's units; 0: each line is written as it is.
    std::size_t limit = 0;
    // Each run in its first character's colour (random colours, where no colour stands for its
    // neighbours), rather than the one of its colours nearest to all the others.
    bool firstColour = false;
    // The report names the colours the characters are shown in (LineReport::shown), for their
    // contrast; without it a line that fits is only written.
    bool shown = true;
};

// What became of one line.
struct LineReport {
    enum class Outcome : std::uint8_t {
        AsIs,      // written as without a fit: it fits, or no limit was asked for
        Fitted,    // in runs of one colour each
        TextAlone, // its text alone passes the limit: written without colour codes
    };
    Outcome outcome = Outcome::AsIs;
    std::size_t units = 0; // of the output line, in the format's unit
    std::size_t runs = 0;  // Fitted: how many
    // Fitted: the largest Oklab distance between a character's colour and its run's.
    double largestDifference = 0;
    // The colours the characters are drawn in (a palette format's own), bare and blank ones left
    // out: what a contrast is reckoned from.
    std::vector<ColourCode> shown;
    std::vector<std::size_t> shownAt; // the index of the character each of shown is drawn on
};

// Writes lines of characters in their colours in a format, each line within a limit: a line that
// fits is written exactly as a LineTagger writes it. One that does not is split into runs of
// neighbours, each written with one code as --merge writes a run, as many runs as fit, placed so
// that the largest Oklab distance between a character's colour and its run's is as small as can
// be, a run's colour being one of its characters' colours. Styles, fences and line codes count.
class LineFit {
public:
    using Report = std::function<void(const LineReport&)>;

    // report, when given, hears of every line.
    LineFit(const Format& format, WriteOptions options, FitChoice choice, Report report = {});
    virtual ~LineFit() = default;

    const Format& format() const { return format_; }
    LengthUnit unit() const { return format_.limit.unit; }
    // Appends the line of characters[k] in colours[k] to out, without a line end. Virtual, so
    // that the line tagger calls it without naming it: a program that never makes a LineFit (the
    // window) then links none of the fit.
    virtual void line(std::string& out, std::span<const std::string_view> characters,
                      std::span<const ColourCode> colours);

private:
    using Cost = std::int64_t;
    struct Runs {
        std::vector<std::size_t> anchor; // for each coloured character, its run's colour's
        Cost cost = 0;                   // of the codes beyond those written anyway
        double largest = 0;              // squared
    };
    // Where an anchor's reach grows, at a height: to end, onwards or backwards.
    struct Step {
        double height;
        std::size_t anchor, end;
        bool onwards;
    };
    void prepare(std::span<const std::string_view> characters, std::span<const ColourCode> colours);
    void writeAsIs(std::string& out, std::span<const std::string_view> characters,
                   std::span<const ColourCode> colours);
    void writeBare(std::string& out, std::span<const std::string_view> characters);
    void writePlaced(std::string& out, std::span<const std::string_view> characters,
                     std::span<const ColourCode> colours, const Runs& runs);
    // The placing of the coloured characters begin to end, each colour within threshold
    // (squared) of its run's, whose codes cost least; in the steps below.
    Runs cover(std::size_t begin, std::size_t end, double threshold);
    void reachAt(std::size_t m, const Oklab* lab, double threshold);
    void record(std::size_t m, const Oklab* lab, double bound);
    void reachAtSteps(std::size_t m, double threshold, std::vector<Step>::const_iterator from,
                      std::vector<Step>::const_iterator to);
    void grow(const Step& step);
    Cost cheapest(std::size_t begin, std::size_t m, Cost room);
    bool fits(std::size_t begin, std::size_t m, Cost room);
    Runs traced(std::size_t begin, std::size_t m) const;
    // The cost of the codes of a placing, beyond those written anyway.
    Cost costOf(const std::vector<std::size_t>& anchor) const;
    // Of the codes before the characters begin to end, the one behind end too.
    Cost costAround(const std::vector<std::size_t>& anchor, std::size_t begin,
                    std::size_t end) const;
    std::size_t codesOf(const std::vector<std::size_t>& anchor) const;
    // The placing within room whose largest distance is the smallest, the room left spent on
    // bringing the farthest runs closer; remembered.
    Runs place(Cost room);
    Runs placed(Cost room);
    Runs search(std::size_t begin, std::size_t end, Cost room);
    bool isBare(std::string_view character) const;
    void show(std::span<const std::string_view> characters, std::span<const ColourCode> colours,
              const Runs* runs, LineReport& report);

    const Format& format_;
    WriteOptions options_;
    WriteOptions merged_; // options_ with --merge
    FitChoice choice_;
    Report report_;
    LineWriter asIs_, merging_, bare_;
    std::optional<SpanWriter> spans_; // where the line needs no writer
    std::optional<NearestCache> shownCache_;
    OklabCache labCache_;
    Cost codeUnits_ = 0, guardUnits_ = 0; // of one code, and of the guard of a comma behind it
    std::string written_, trial_;
    // The line being fitted: its coloured characters' indices, Oklab colours and codes' keys
    // (the palette index, or the colour); whether a code is written before each anyway, and
    // what one costs there otherwise.
    std::vector<std::size_t> coloured_;
    std::vector<ColourCode> colours_;
    std::vector<Oklab> lab_;
    std::vector<unsigned> key_;
    std::vector<std::size_t> keyId_; // a palette format's: the line's keys counted from 0
    std::size_t keys_ = 0;
    std::vector<char> forced_;
    std::vector<Cost> codeCost_;
    struct Placed {
        std::vector<ColourCode> colours;
        std::vector<char> forced;
        std::vector<Cost> codeCost;
        Cost room;
        Runs runs;
    };
    std::vector<Placed> placed_;
    std::size_t nextPlaced_ = 0;
    // The cover's working space, kept from line to line.
    std::vector<std::size_t> low_, high_, startAt_, after_, bestBy_, byKeyBy_, active_;
    std::vector<Cost> start_, best_, byKey_;
    std::vector<std::size_t> paletteId_;
    std::vector<Step> candidates_;
    std::vector<std::size_t> baseHigh_, baseLow_; // the reach below the heights left
    double guess_ = 0; // the last line's largest distance (squared), where the search starts
};

// What a fit did to a line, in words: "in 12 runs", "in 1 run", "the text alone", or nothing for
// a line written as it is.
std::string fitWords(const LineReport& report);

// The lowest contrast ratio of colours against background; 21 (the highest) for no colours.
double lowestContrast(std::span<const ColourCode> colours, ColourCode background);

} // namespace velmora
