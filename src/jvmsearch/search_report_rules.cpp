#include "jvmsearch/search_report_rules.h"

#include <algorithm>

namespace runko::jvmsearch {
namespace {

std::string versionsNeeded(const SearchReport& report) {
    if (!report.minimum.empty() && !report.maximum.empty()) {
        return ", version " + report.minimum + " to " + report.maximum;
    }
    if (!report.minimum.empty()) return ", version " + report.minimum + " or later";
    if (!report.maximum.empty()) return ", version " + report.maximum + " or earlier";
    return "";
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

}  // namespace

void addSearchedPlace(SearchReport& report, const std::string& place) {
    if (place.empty()) return;
    if (std::find(report.places.begin(), report.places.end(), place) == report.places.end()) {
        report.places.push_back(place);
    }
}

std::string noJvmDetails(const SearchReport& report) {
    std::string text = "This program needs a 64-bit Java runtime" + versionsNeeded(report) + ".\n";
    if (!report.places.empty()) text += "Searched: " + joined(report.places) + ".\n";
    const size_t count = report.turnedDown.size();
    for (size_t i = 0; i < std::min(count, kTurnedDownListed); ++i) {
        text += "Turned down: " + report.turnedDown[i].first + " (" + report.turnedDown[i].second + ").\n";
    }
    if (count > kTurnedDownListed) {
        text += "Turned down " + std::to_string(count - kTurnedDownListed) + " more runtimes.\n";
    }
    return text;
}

}  // namespace runko::jvmsearch
