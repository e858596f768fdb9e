// The lines the "no JVM found" message adds.
#include <gtest/gtest.h>

#include "jvmsearch/search_report_rules.h"

namespace runko::jvmsearch {
namespace {

TEST(SearchReport, NamesTheVersionsNeededThePlacesAndTheRuntimesTurnedDown) {
    struct Case {
        const char* minimum;
        const char* maximum;
        const char* firstLine;
    };
    // Either bound may be empty, and the wording follows from which are set: both give a range,
    // one gives "or later" or "or earlier", none drops the version clause.
    const Case cases[] = {
        {"17", "21", "This program needs a 64-bit Java runtime, version 17 to 21.\n"},
        {"17", "", "This program needs a 64-bit Java runtime, version 17 or later.\n"},
        {"", "1.8", "This program needs a 64-bit Java runtime, version 1.8 or earlier.\n"},
        {"", "", "This program needs a 64-bit Java runtime.\n"},
    };
    for (const Case& c : cases) {
        SearchReport report;
        report.minimum = c.minimum;
        report.maximum = c.maximum;
        EXPECT_EQ(noJvmDetails(report), c.firstLine);
    }

    // Only the minimum is set, so the first line reads as in the second row above.
    SearchReport report;
    report.minimum = "17";
    // Five calls leave three places: the empty one is skipped, the repeated folder is kept once,
    // and the order of first mention stays.
    for (const char* place : {"C:\\app\\jre", "the variable JAVA_HOME", "", "C:\\app\\jre", "the PATH"}) {
        addSearchedPlace(report, place);
    }
    report.turnedDown = {{"C:\\old\\bin\\java.exe", "version 11 below the minimum 17 (java.min_version)"}};
    EXPECT_EQ(noJvmDetails(report),
              "This program needs a 64-bit Java runtime, version 17 or later.\n"
              "Searched: C:\\app\\jre; the variable JAVA_HOME; the PATH.\n"
              "Turned down: C:\\old\\bin\\java.exe (version 11 below the minimum 17 (java.min_version)).\n");

    // A long list is cut, and what is cut is counted.
    report.turnedDown.assign(kTurnedDownListed + 3, {"C:\\x\\bin\\java.exe", "no such file"});
    // With three runtimes over the limit, the text names kTurnedDownListed of them and sums up the
    // rest in one line.
    const std::string text = noJvmDetails(report);
    size_t listed = 0;
    // Searching on from at + 1 keeps a match from being found twice. The closing "Turned down 3
    // more" has no colon, so it is not counted as a listed runtime.
    for (size_t at = text.find("Turned down: "); at != std::string::npos; at = text.find("Turned down: ", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, kTurnedDownListed);
    EXPECT_NE(text.find("Turned down 3 more runtimes.\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace runko::jvmsearch
