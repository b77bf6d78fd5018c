#include "fit_report.h"

#include "tagging/contrast.h"

namespace velmora::cli {

std::string checkLine(std::size_t line, const LineReport& report, const Format& format,
                      std::size_t limit) {
    // Appended piece by piece: GCC 12 at -O3 takes "a" + std::string for an overlapping copy.
    std::string text = "velmora-tag: line ";
    text.append(std::to_string(line))
        .append(": ")
        .append(unitsText(report.units, format.limit, limit));
    if (report.outcome != LineReport::Outcome::AsIs)
        text.append(", ").append(fitWords(report));
    if (report.outcome == LineReport::Outcome::Fitted)
        text += " (Oklab difference at most " + twoPlaces(report.largestDifference) + ")";
    if (!format.backgrounds.empty()) {
        if (report.shown.empty()) {
            text += "; no colours";
        } else {
            text += "; lowest contrast ";
            for (std::size_t k = 0; k < format.backgrounds.size(); ++k)
                text.append(k == 0 ? "" : ", ")
                    .append(twoPlaces(lowestContrast(report.shown, format.backgrounds[k].colour)))
                    .append(" on ")
                    .append(format.backgrounds[k].name);
        }
    }
    return text + "\n";
}

std::string textAloneLine(std::size_t line, const LineReport& report, const Format& format,
                          std::size_t limit) {
    return "velmora-tag: line " + std::to_string(line) + ": the text alone passes the " +
           limitText(format.limit, limit) + " by " + std::to_string(report.units - limit) + " " +
           std::string(unitName(format.limit.unit)) + "; written without colours\n";
}

} // namespace velmora::cli
