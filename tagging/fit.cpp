#include "tagging/fit.h"

#include "tagging/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

double distance2(const Oklab& a, const Oklab& b) {
    const double L = a.L - b.L, A = a.a - b.a, B = a.b - b.b;
    return L * L + A * A + B * B;
}

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// How far the level the reach is recorded to rises when it is too low to fit (squared).
constexpr double levelGrowth = 1.5;

// How many placings are kept: a few lengths of line, each at a few counts of runs.
constexpr std::size_t placedKept = 32;

WriteOptions merging(WriteOptions options) {
    options.merge = true;
    return options;
}

} // namespace

LineFit::LineFit(const Format& format, WriteOptions options, FitChoice choice, Report report)
    : format_(format), options_(options), merged_(merging(options)), choice_(choice),
      report_(std::move(report)), asIs_(format, options), merging_(format, merged_),
      bare_(format, options) {
    if (spansSuffice(format, options))
        spans_.emplace(*format.spans);
    if (format.palette != nullptr) {
        shownCache_.emplace(format.palette());
        paletteId_.assign(format.palette().size(), none);
    }
    // A code is as long whatever its colour: six digits, or an index of fixed width.
    std::string code(format.separator);
    appendWritten(code, codeRoom(format), [&](char* at) {
        return format.open(at, ColourCode(), 0, format.lineStyles ? Styles{} : options.styles);
    });
    if (format.close != nullptr)
        appendWritten(code, codeRoom(format),
                      [&](char* at) { return format.close(at, ColourCode(), options.styles); });
    codeUnits_ = static_cast<Cost>(countUnits(code, format.limit.unit));
    guardUnits_ = static_cast<Cost>(countUnits(ircCommaGuard, format.limit.unit));
}

bool LineFit::isBare(std::string_view character) const {
    return options_.plainSpaces && character == " ";
}

void LineFit::writeAsIs(std::string& out, std::span<const std::string_view> characters,
                        std::span<const ColourCode> colours) {
    if (!spans_) {
        for (std::size_t k = 0; k < characters.size(); ++k)
            asIs_.character(out, colours[k], characters[k]);
        asIs_.endLine(out);
        return;
    }
    for (std::size_t k = 0; k < characters.size(); ++k)
        spans_->append(out, colours[k], characters[k]);
    if (!characters.empty())
        out += spans_->format().lineClose;
}

void LineFit::writeBare(std::string& out, std::span<const std::string_view> characters) {
    for (std::string_view character : characters)
        bare_.bare(out, character);
    bare_.endLine(out);
}

void LineFit::writePlaced(std::string& out, std::span<const std::string_view> characters,
                          std::span<const ColourCode> colours, const Runs& runs) {
    ColourCode colour = colours.empty() ? ColourCode() : colours[0];
    for (std::size_t k = 0, c = 0; k < characters.size(); ++k) {
        if (c < coloured_.size() && coloured_[c] == k)
            colour = colours[coloured_[runs.anchor[c++]]];
        merging_.character(out, colour, characters[k]); // a bare one stays bare
    }
    merging_.endLine(out);
}

// The coloured characters, and where a code costs what: a code is written anyway before the
// first, behind a & of the text (guardAmpersand) and, in a format with closing tags, behind a
// bare space; elsewhere one is written where the key changes. A stray byte that continues a
// cut-off sequence is written as nothing of its own, so it is left out as a bare one is.
void LineFit::prepare(std::span<const std::string_view> characters,
                      std::span<const ColourCode> colours) {
    coloured_.clear();
    colours_.clear();
    lab_.clear();
    key_.clear();
    keyId_.clear();
    forced_.clear();
    codeCost_.clear();
    keys_ = 0;
    StrayBytes stray;
    bool afterAmpersand = false, afterBare = false;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const std::string_view character = characters[k];
        if (format_.replacesStray && stray.continues(character))
            continue;
        const bool forced =
            coloured_.empty() || afterAmpersand || (afterBare && format_.close != nullptr);
        afterAmpersand = format_.guardAmpersand && character.back() == '&';
        afterBare = isBare(character);
        if (afterBare)
            continue;
        coloured_.push_back(k);
        colours_.push_back(colours[k]);
        lab_.push_back(labCache_.lab(colours[k]));
        forced_.push_back(forced ? 1 : 0);
        codeCost_.push_back(codeUnits_ +
                            (format_.guardComma && character[0] == ',' ? guardUnits_ : 0));
        if (shownCache_) {
            const unsigned key = shownCache_->nearest(colours[k]);
            key_.push_back(key);
            if (paletteId_[key] == none)
                paletteId_[key] = keys_++;
            keyId_.push_back(paletteId_[key]);
        } else {
            key_.push_back(colours[k].value());
        }
    }
    for (unsigned key : key_)
        if (shownCache_)
            paletteId_[key] = none;
}

LineFit::Cost LineFit::costOf(const std::vector<std::size_t>& anchor) const {
    return anchor.empty() ? 0 : costAround(anchor, 1, anchor.size() - 1);
}

LineFit::Cost LineFit::costAround(const std::vector<std::size_t>& anchor, std::size_t begin,
                                  std::size_t end) const {
    Cost cost = 0;
    for (std::size_t c = std::max<std::size_t>(begin, 1); c <= end && c < anchor.size(); ++c)
        if (forced_[c] == 0 && key_[anchor[c]] != key_[anchor[c - 1]])
            cost += codeCost_[c];
    return cost;
}

std::size_t LineFit::codesOf(const std::vector<std::size_t>& anchor) const {
    std::size_t codes = 0;
    for (std::size_t c = 0; c < anchor.size(); ++c)
        if (forced_[c] != 0 || key_[anchor[c]] != key_[anchor[c - 1]])
            ++codes;
    return codes;
}

// How far each anchor's run may reach at threshold: low_[a] to high_[a], as far each way as the
// colours stay within it of a's (with firstColour, only onwards).
void LineFit::reachAt(std::size_t m, const Oklab* lab, double threshold) {
    low_.resize(m);
    high_.resize(m);
    for (std::size_t a = 0; a < m; ++a) {
        std::size_t r = a;
        while (r + 1 < m && distance2(lab[a], lab[r + 1]) <= threshold)
            ++r;
        high_[a] = r;
        std::size_t l = a;
        if (!choice_.firstColour)
            while (l > 0 && distance2(lab[a], lab[l - 1]) <= threshold)
                --l;
        low_[a] = l;
    }
}

// Where each anchor's reach grows, up to bound: for each new height its distance passes as its
// run reaches farther, the end the reach then grows to. The reach at any threshold up to bound
// is then read from them without a distance, and their heights are the only thresholds at which
// a placing can change.
void LineFit::record(std::size_t m, const Oklab* lab, double bound) {
    candidates_.clear();
    for (std::size_t a = 0; a < m; ++a) {
        double top = -1;
        std::size_t x = a + 1;
        for (; x < m; ++x) {
            const double d = distance2(lab[a], lab[x]);
            if (d > bound)
                break;
            if (d > top) { // a run that ends before x stays below d
                if (top >= 0)
                    candidates_.push_back({top, a, x - 1, true});
                top = d;
            }
        }
        if (top >= 0)
            candidates_.push_back({top, a, x - 1, true});
        if (choice_.firstColour)
            continue;
        top = -1;
        for (x = a; x > 0; --x) {
            const double d = distance2(lab[a], lab[x - 1]);
            if (d > bound)
                break;
            if (d > top) {
                if (top >= 0)
                    candidates_.push_back({top, a, x, false});
                top = d;
            }
        }
        if (top >= 0)
            candidates_.push_back({top, a, x, false});
    }
}

// The reach at threshold, up to the bound the steps were recorded to: each run of one
// character, grown by the steps at or below threshold among from to to.
void LineFit::reachAtSteps(std::size_t m, double threshold, std::vector<Step>::const_iterator from,
                           std::vector<Step>::const_iterator to) {
    high_.resize(m);
    low_.resize(m);
    for (std::size_t a = 0; a < m; ++a)
        high_[a] = low_[a] = a;
    for (; from != to; ++from)
        if (from->height <= threshold)
            grow(*from);
}

void LineFit::grow(const Step& step) {
    if (step.anchor == none)
        return;
    if (step.onwards)
        high_[step.anchor] = std::max(high_[step.anchor], step.end);
    else
        low_[step.anchor] = std::min(low_[step.anchor], step.end);
}

// The least cost of a placing of lab_[begin, begin + m) within the reach, by a left-to-right
// dynamic programme over runs. A run's colour is that of its anchor a, and it reaches from
// low_[a] to high_[a]. best_[j] is the least cost of the runs up to j, bestBy_[j] the anchor of
// the last of them; start_[a] the least cost up to a's run, which starts at startAt_[a] behind
// after_[a]'s. A run that follows one of the same key costs nothing, where a palette format
// gives two colours one code: byKey_ keeps the least cost up to j of the runs that end in each
// of the line's keys. With firstColour the cost up to j never falls as j grows, so the
// programme gives up (returning more than room) once it passes room.
LineFit::Cost LineFit::cheapest(std::size_t begin, std::size_t m, Cost room) {
    constexpr Cost unreached = std::numeric_limits<Cost>::max() / 4;
    // A run that starts at its anchor only asks of the runs before it for its own key: then the
    // least of those is kept as the runs end, without a table of every key.
    const bool ownKey = shownCache_ && choice_.firstColour;
    const std::size_t width = shownCache_ && !ownKey ? keys_ : 0;
    Cost sameKey = unreached;
    std::size_t sameKeyBy = none;
    best_.assign(m + 1, unreached);
    bestBy_.assign(m + 1, none);
    best_[0] = 0;
    if (width > 0) {
        byKey_.assign((m + 1) * width, unreached);
        byKeyBy_.assign((m + 1) * width, none);
    }
    start_.resize(m);
    startAt_.resize(m);
    after_.resize(m);
    active_.clear();
    for (std::size_t j = 0;; ++j) {
        if (j > 0) { // the runs that end at j - 1
            std::size_t kept = 0;
            sameKey = unreached;
            const std::size_t key = ownKey && j < m ? keyId_[begin + j] : none;
            for (const std::size_t b : active_) {
                if (high_[b] + 1 < j)
                    continue;
                active_[kept++] = b;
                if (start_[b] < best_[j]) {
                    best_[j] = start_[b];
                    bestBy_[j] = b;
                }
                if (ownKey && keyId_[begin + b] == key && start_[b] < sameKey) {
                    sameKey = start_[b];
                    sameKeyBy = b;
                }
                if (width > 0) {
                    const std::size_t at = j * width + keyId_[begin + b];
                    if (start_[b] < byKey_[at]) {
                        byKey_[at] = start_[b];
                        byKeyBy_[at] = b;
                    }
                }
            }
            active_.resize(kept);
            if (choice_.firstColour && best_[j] > room)
                return room + 1;
        }
        if (j == m)
            break;
        // The run anchored at a = j starts where the runs before it cost least.
        const std::size_t a = j;
        Cost least = unreached;
        for (std::size_t i = low_[a]; i <= a; ++i) {
            if (best_[i] >= unreached)
                continue;
            Cost cost = best_[i];
            std::size_t after = bestBy_[i];
            if (i > 0 && forced_[begin + i] == 0) {
                cost += codeCost_[begin + i];
                if (ownKey && sameKey < cost) {
                    cost = sameKey;
                    after = sameKeyBy;
                }
                if (width > 0) {
                    const std::size_t at = i * width + keyId_[begin + a];
                    if (byKey_[at] < cost) {
                        cost = byKey_[at];
                        after = byKeyBy_[at];
                    }
                }
            }
            if (cost < least) {
                least = cost;
                startAt_[a] = i;
                after_[a] = after;
            }
        }
        start_[a] = least;
        if (least < unreached)
            active_.push_back(a);
    }
    return best_[m];
}

// The placing the last cheapest() found, back from its last run.
LineFit::Runs LineFit::traced(std::size_t begin, std::size_t m) const {
    const Oklab* lab = lab_.data() + begin;
    Runs runs;
    runs.anchor.resize(m);
    runs.cost = best_[m];
    for (std::size_t j = m, b = bestBy_[m]; b != none; b = after_[b]) {
        for (std::size_t x = startAt_[b]; x < j; ++x) {
            runs.anchor[x] = begin + b;
            runs.largest = std::max(runs.largest, distance2(lab[b], lab[x]));
        }
        j = startAt_[b];
    }
    return runs;
}

// The cheapest placing of lab_[begin, end), each colour within threshold (squared) of its run's.
LineFit::Runs LineFit::cover(std::size_t begin, std::size_t end, double threshold) {
    const std::size_t m = end - begin;
    reachAt(m, lab_.data() + begin, threshold);
    cheapest(begin, m, std::numeric_limits<Cost>::max() / 4);
    return traced(begin, m);
}

// The placing within room whose largest distance is the smallest: the threshold is bisected
// first, then found exactly among the distances left between the bounds.
LineFit::Runs LineFit::place(Cost room) {
    // A fade gives every line of a length the same colours: their runs are placed once.
    for (const Placed& placed : placed_)
        if (placed.room == room && placed.colours == colours_ && placed.forced == forced_ &&
            placed.codeCost == codeCost_)
            return placed.runs;
    Runs runs = placed(room);
    Placed kept{colours_, forced_, codeCost_, room, runs};
    if (placed_.size() < placedKept)
        placed_.push_back(std::move(kept));
    else
        placed_[nextPlaced_++ % placedKept] = std::move(kept);
    return runs;
}

// Whether a placing within the reach costs no more than room. Where each code costs the same, a
// palette shares none and each run takes its first colour, the runs reach as far as can be for
// each code more: the line fits when the codes the room pays for take it to the end.
bool LineFit::fits(std::size_t begin, std::size_t m, Cost room) {
    if (!choice_.firstColour || shownCache_ || format_.guardComma)
        return cheapest(begin, m, room) <= room;
    Cost codes = room / codeUnits_;
    std::size_t covered = 0,
                farthest = 0; // a prefix covered within the codes paid, and with one more
    for (std::size_t s = 0;;) {
        for (; s < m && s <= covered; ++s) { // every run that may start behind the covered prefix
            const std::size_t end = high_[s] + 1;
            if (s == 0 || forced_[begin + s] != 0)
                covered = std::max(covered, end);
            farthest = std::max(farthest, end);
        }
        if (covered >= m)
            return true;
        if (codes-- == 0)
            return false;
        covered = farthest;
    }
}

// The placing of lab_[begin, end) within room whose largest distance is the smallest. That
// distance is one of the heights the anchors' reach steps at, found among them by halving.
LineFit::Runs LineFit::search(std::size_t begin, std::size_t end, Cost room) {
    const std::size_t m = end - begin;
    const Oklab* lab = lab_.data() + begin;
    // One run in the first colour costs nothing beyond the codes written anyway; runs of equal
    // length, each in its first colour, as many as the room would take at the dearest code, fit
    // as well. The nearer of the two bounds the search and keeps the reach short from the start.
    double upper = 0;
    for (std::size_t x = 1; x < m; ++x)
        upper = std::max(upper, distance2(lab[0], lab[x]));
    const Cost dearest = *std::max_element(codeCost_.begin() + begin, codeCost_.begin() + end);
    const std::size_t count =
        std::min<std::size_t>(m, 1 + static_cast<std::size_t>(room / dearest));
    const std::size_t length = (m + count - 1) / count;
    double bound = 0;
    for (std::size_t first = 0; first < m; first += length)
        for (std::size_t x = first + 1; x < std::min(m, first + length); ++x)
            bound = std::max(bound, distance2(lab[first], lab[x]));
    upper = std::min(upper, bound);
    if (upper == 0)
        return cover(begin, end, 0);
    // The steps are recorded up to a level that fits: from the last line's distance, which a
    // line of a stream is often near, up. Below the level the reach is read from them.
    const bool whole = begin == 0 && end == lab_.size();
    double level = whole && guess_ > 0 ? std::min(upper, guess_) : upper, tooLow = -1;
    for (;;) {
        record(m, lab, level);
        if (level == upper)
            break;
        reachAtSteps(m, level, candidates_.begin(), candidates_.end());
        if (fits(begin, m, room))
            break;
        tooLow = level;
        level = std::min(upper, level * levelGrowth);
    }
    // The reach at tooLow, and the heights between it and the level, which each add to it.
    candidates_.push_back({0, none, 0, true}); // runs of one character
    const auto between = std::partition(candidates_.begin(), candidates_.end(),
                                        [&](const Step& step) { return step.height <= tooLow; });
    reachAtSteps(m, tooLow, candidates_.begin(), between);
    baseHigh_ = high_;
    baseLow_ = low_;
    const auto above = std::partition(between, candidates_.end(),
                                      [&](const Step& step) { return step.height < level; });
    // Halving by selection: each probe leaves the heights on one side of it, and one that does
    // not fit keeps what the heights below it add.
    double least = level;
    auto first = between, last = above;
    while (first < last) {
        const auto middle = first + (last - first) / 2;
        std::nth_element(first, middle, last,
                         [](const Step& a, const Step& b) { return a.height < b.height; });
        const double threshold = middle->height;
        const auto atOrBelow = std::partition(
            middle + 1, last, [&](const Step& step) { return step.height <= threshold; });
        std::copy(baseHigh_.begin(), baseHigh_.end(), high_.begin());
        std::copy(baseLow_.begin(), baseLow_.end(), low_.begin());
        std::for_each(first, atOrBelow, [&](const Step& step) { grow(step); });
        if (fits(begin, m, room)) {
            least = threshold;
            last = middle;
        } else {
            baseHigh_.swap(high_);
            baseLow_.swap(low_);
            first = atOrBelow;
        }
    }
    if (whole)
        guess_ = least;
    reachAtSteps(m, least, candidates_.begin(), candidates_.end());
    cheapest(begin, m, std::numeric_limits<Cost>::max() / 4);
    return traced(begin, m);
}

LineFit::Runs LineFit::placed(Cost room) {
    const std::size_t m = lab_.size();
    Runs best = search(0, m, room);
    // The room left splits, in turn, the run farthest from its colour into the cheapest runs
    // that bring it closer, where the room takes them. The largest distance stays the smallest
    // there is; the others come down.
    struct Run {
        double largest;
        std::size_t begin, end;
        bool operator<(const Run& other) const { return largest < other.largest; }
    };
    std::vector<Run> heap;
    const auto push = [&](const Runs& runs, std::size_t begin, std::size_t end) {
        for (std::size_t from = begin, x = begin + 1; x <= end; ++x)
            if (x == end || runs.anchor[x] != runs.anchor[from]) {
                double largest = 0;
                for (std::size_t y = from; y < x; ++y)
                    largest = std::max(largest, distance2(lab_[runs.anchor[from]], lab_[y]));
                if (largest > 0) {
                    heap.push_back({largest, from, x});
                    std::push_heap(heap.begin(), heap.end());
                }
                from = x;
            }
    };
    push(best, 0, m); // a run may also come closer in another of its colours, for nothing
    // A trial changes the anchors of one run, in place, so only the codes around it are counted
    // again; kept is what it replaced.
    std::vector<std::size_t> kept;
    Cost cost = costOf(best.anchor);
    const Cost cheapest = *std::min_element(codeCost_.begin(), codeCost_.end());
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const Run worst = heap.back();
        heap.pop_back();
        const auto at = best.anchor.begin() + static_cast<std::ptrdiff_t>(worst.begin);
        const Cost outside = cost - costAround(best.anchor, worst.begin, worst.end);
        kept.assign(at, at + static_cast<std::ptrdiff_t>(worst.end - worst.begin));
        const Runs split = cover(worst.begin, worst.end, std::nextafter(worst.largest, 0.0));
        std::copy(split.anchor.begin(), split.anchor.end(), at);
        Cost trial = outside + costAround(best.anchor, worst.begin, worst.end);
        bool closer = true;
        if (trial > room && room - best.cost >= cheapest) {
            // Too many for the room left: as close as that room brings it.
            const Runs within = search(worst.begin, worst.end, room - best.cost);
            closer = within.largest < worst.largest;
            std::copy(within.anchor.begin(), within.anchor.end(), at);
            trial = outside + costAround(best.anchor, worst.begin, worst.end);
        }
        if (!closer || trial > room) { // more than there is room for
            std::copy(kept.begin(), kept.end(), at);
            continue;
        }
        best.cost = cost = trial;
        push(best, worst.begin, worst.end);
    }
    best.largest = 0;
    for (std::size_t x = 0; x < m; ++x)
        best.largest = std::max(best.largest, distance2(lab_[best.anchor[x]], lab_[x]));
    return best;
}

void LineFit::show(std::span<const std::string_view> characters,
                   std::span<const ColourCode> colours, const Runs* runs, LineReport& report) {
    report.shown.clear();
    report.shownAt.clear();
    for (std::size_t c = 0; c < coloured_.size(); ++c) {
        const std::string_view character = characters[coloured_[c]];
        if (character == " " || character == "\t")
            continue; // draws no colour
        ColourCode colour = colours[coloured_[runs != nullptr ? runs->anchor[c] : c]];
        if (shownCache_)
            colour = format_.palette().colour(shownCache_->nearest(colour));
        report.shown.push_back(colour);
        report.shownAt.push_back(coloured_[c]);
    }
}

void LineFit::line(std::string& out, std::span<const std::string_view> characters,
                   std::span<const ColourCode> colours) {
    LineReport report;
    const std::size_t limit = choice_.limit;
    const LengthUnit unit = format_.limit.unit;
    const auto finish = [&](std::string_view written, std::size_t units) {
        report.units = units;
        out += written;
        if (report_)
            report_(report);
    };
    written_.clear();
    writeAsIs(written_, characters, colours);
    const std::size_t asIs = countUnits(written_, unit);
    if (limit == 0 || asIs <= limit) {
        if (report_ && choice_.shown) {
            prepare(characters, colours);
            show(characters, colours, nullptr, report);
        }
        finish(written_, asIs);
        return;
    }
    prepare(characters, colours);
    if (!coloured_.empty()) {
        // The line in one colour: the codes written anyway, and the room left for more. Where it
        // fits, so does its text alone, which it holds.
        Runs runs;
        runs.anchor.assign(coloured_.size(), 0);
        trial_.clear();
        writePlaced(trial_, characters, colours, runs);
        const std::size_t anyway = countUnits(trial_, unit);
        if (anyway <= limit) {
            report.outcome = LineReport::Outcome::Fitted;
            runs = place(static_cast<Cost>(limit - anyway));
            written_.clear();
            writePlaced(written_, characters, colours, runs);
            report.runs = codesOf(runs.anchor);
            report.largestDifference = std::sqrt(runs.largest);
            if (report_ && choice_.shown)
                show(characters, colours, &runs, report);
            finish(written_, countUnits(written_, unit));
            return;
        }
    }
    // No code fits: the text alone, if that does.
    written_.clear();
    writeBare(written_, characters);
    const std::size_t bare = countUnits(written_, unit);
    report.outcome = bare > limit ? LineReport::Outcome::TextAlone : LineReport::Outcome::Fitted;
    finish(written_, bare);
}

std::string fitWords(const LineReport& report) {
    switch (report.outcome) {
    case LineReport::Outcome::Fitted:
        return "in " + std::to_string(report.runs) + (report.runs == 1 ? " run" : " runs");
    case LineReport::Outcome::TextAlone:
        return "the text alone";
    case LineReport::Outcome::AsIs:
        break;
    }
    return {};
}

double lowestContrast(std::span<const ColourCode> colours, ColourCode background) {
    double lowest = 21;
    for (ColourCode colour : colours)
        lowest = std::min(lowest, contrastRatio(colour, background));
    return lowest;
}

} // namespace velmora
