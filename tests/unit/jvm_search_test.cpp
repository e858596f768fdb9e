#include "jvmsearch/jvm_search.h"

#include <gtest/gtest.h>

#include "core/launch_state.h"

using namespace runko::jvmsearch;

namespace {

// Puts count, order, letters and texts into one string, so a single comparison covers them; an
// empty text shows as [].
std::string describe(const std::vector<SearchEntry>& entries) {
    std::string text;
    for (const SearchEntry& e : entries) text += std::string(1, e.type) + "[" + e.text + "]";
    return text;
}

TEST(SplitSearchSequence, TakesTheTypeLetterAndTheRestOfEachNonEmptyEntry) {
    EXPECT_EQ(describe(splitSearchSequence("B.\\jre;I;Y;EJAVA_HOME;EJDK_HOME;")),
              "B[.\\jre]I[]Y[]E[JAVA_HOME]E[JDK_HOME]");
    // Empty entries vanish, but an unknown letter such as Q is kept.
    EXPECT_EQ(describe(splitSearchSequence(";;AC:\\Java;;Q;")), "A[C:\\Java]Q[]");
    EXPECT_EQ(describe(splitSearchSequence("")), "");
    EXPECT_EQ(describe(splitSearchSequence(";")), "");
    EXPECT_EQ(describe(splitSearchSequence("S")), "S[]");
}

TEST(QualifiesForFallback, EveryBEntryAndRelativeAOrREntries) {
    struct Case {
        char type;
        const char* text;
        bool qualifies;
    };
    const Case cases[] = {
        {'B', "C:\\Java\\jdk17", true},  // B always
        {'B', ".\\jre", true},
        {'A', "C:\\Java\\jdk17", false},
        {'A', "jre", true},
        {'R', "\\\\server\\java", false},
        {'R', "\\java", true},  // one backslash: relative here
        {'A', "C", true},       // a single character is never absolute
        {'A', "", true},
        {'A', "x:", false},
        {'E', "JAVA_HOME", false},
        {'I', "", false},
        {'S', "", false},
        {'Y', "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << c.text);
        EXPECT_EQ(qualifiesForFallback({c.type, c.text}), c.qualifies);
    }
}

TEST(RecordJvmSelection, HomeIsTheBinDirectoryFollowedByDotDot) {
    runko::core::JvmSelection selection;
    recordJvmSelection(selection, "c:\\java\\jdk17\\bin\\java.exe", "17.0.2");
    EXPECT_EQ(selection.home, "c:\\java\\jdk17\\bin\\..");
    EXPECT_EQ(selection.version, "17.0.2");
    recordJvmSelection(selection, "c:\\java\\jdk17\\bin\\javaw.exe", "17.0.3");
    EXPECT_EQ(selection.home, "c:\\java\\jdk17\\bin\\..");
    EXPECT_EQ(selection.version, "17.0.3");
}

}  // namespace
