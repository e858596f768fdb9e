#include <gtest/gtest.h>

#include "jvmsearch/version.h"

using namespace runko::jvmsearch;

namespace {

using V = VersionComponents;

TEST(ParseVersion, SplitsAtSeparatorsAndReadsLeadingDigits) {
    struct Case {
        const char* text;
        V expected;
    };
    const Case cases[] = {
        {"1.8.0_292", {1, 8, 0, 292}},
        {"17.0.2+8", {17, 0, 2, 8}},
        {"21", {21}},
        {"21-ea", {21, 0}},
        {"1.8.0_292-b10", {1, 8, 0, 292, 0}},
        {"zulu-17", {0, 17}},
        {"", {}},
        {"..17..0__", {17, 0}},  // runs and leading/trailing separators give no tokens
        {"17a.5b3", {17, 5}},    // digits after letters are ignored
        {"+-_.", {}},
        {"99999999999.1", {2147483647, 1}},  // too large for 32 bits: the largest value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersion(c.text), c.expected);
    }
}

struct BoundCase {
    const char* bound;
    const char* candidate;
    bool isMaximum;
    bool prefixMode;
    bool satisfied;
};

TEST(CheckVersionBound, BoundsAreInclusiveAndConstrainOnlyTheirOwnLength) {
    const BoundCase cases[] = {
        // minimum, exact mode
        {"17", "1.8.0_292", false, false, false},
        {"17", "17.0.2", false, false, true},
        {"17", "17.0.1", false, false, true},
        {"17", "17", false, false, true},
        {"1.8", "11.0.2", false, false, true},
        {"1.8.0_200", "1.8.0_199", false, false, false},
        {"1.8.0_200", "1.8", false, false, false},  // missing components read as 0
        {"17.0.0", "17", false, false, true},
        {"17.0.1", "17", false, false, false},
        {"", "anything", false, false, true},
        {"", "", false, false, true},
        {"17", "", false, false, false},
        // maximum, exact mode
        {"21", "21.0.5", true, false, true},
        {"21", "22", true, false, false},
        {"21", "17.0.2", true, false, true},
        {"21.0.1", "21", true, false, true},
        {"21.0.1", "21.0.2", true, false, false},
        {"", "", true, false, true},
        // prefix mode: a short candidate that matches so far passes
        {"1.8.0_200", "1.8", false, true, true},
        {"1.8.0_200", "1.7", false, true, false},
        {"21.0.1", "21", true, true, true},
        {"21.0.1", "22", true, true, false},
        {"17", "", false, true, true},
        {"17", "11", false, true, false},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isMaximum ? "max " : "min ") << c.bound << " cand " << c.candidate
                                        << (c.prefixMode ? " prefix" : " exact"));
        EXPECT_EQ(checkVersionBound(parseVersion(c.bound), parseVersion(c.candidate), c.isMaximum, c.prefixMode),
                  c.satisfied);
    }
}

TEST(VersionWithinBounds, CombinesBothBoundsInExactMode) {
    struct Case {
        const char* version;
        const char* minimum;
        const char* maximum;
        bool allowed;
    };
    const Case cases[] = {
        {"17.0.2", "17", "21", true},     {"21.0.5", "17", "21", true}, {"22", "17", "21", false},
        {"1.8.0_292", "17", "21", false}, {"", "", "", true},  // empty bounds accept everything, even no version
        {"1.6.0_45", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " in [" << c.minimum << ", " << c.maximum << "]");
        EXPECT_EQ(versionWithinBounds(parseVersion(c.version), parseVersion(c.minimum), parseVersion(c.maximum)),
                  c.allowed);
    }
}

TEST(VersionFamilyAllowed, LetsFamiliesThroughToFinerBoundsAndDropsOthers) {
    EXPECT_TRUE(versionFamilyAllowed("1.8", parseVersion("1.8.0_200"), {}));
    EXPECT_FALSE(versionFamilyAllowed("1.8", parseVersion("17"), {}));
    EXPECT_TRUE(versionFamilyAllowed("21", parseVersion("17"), parseVersion("21.0.1")));
    EXPECT_FALSE(versionFamilyAllowed("22", parseVersion("17"), parseVersion("21.0.1")));
    // The Zulu layout hands over the name without "zulu-".
    EXPECT_TRUE(versionFamilyAllowed("21", parseVersion("21"), parseVersion("21")));
    EXPECT_FALSE(versionFamilyAllowed("zulu-21", parseVersion("21"), {}));
    // No early-access filter here.
    EXPECT_TRUE(versionFamilyAllowed("21-ea", parseVersion("21"), {}));
}

TEST(IsEarlyAccessVersion, FindsTheThreeMarkersCaseSensitively) {
    EXPECT_TRUE(isEarlyAccessVersion("21-ea"));
    EXPECT_TRUE(isEarlyAccessVersion("1.9.0-beta"));
    EXPECT_TRUE(isEarlyAccessVersion("beta"));
    EXPECT_TRUE(isEarlyAccessVersion("22-rc1"));
    EXPECT_FALSE(isEarlyAccessVersion("1.9.0-Beta"));
    EXPECT_FALSE(isEarlyAccessVersion("21-EA"));
    EXPECT_FALSE(isEarlyAccessVersion("21.0.1"));
    EXPECT_FALSE(isEarlyAccessVersion("ea"));
}

TEST(IsNewerVersion, IsAStrictOrderOnComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        {"17.0.2", "17.0.2", false},
        {"17.0.2.1", "17.0.2", true},
        {"17.0.2", "17.0.2.1", false},
        {"17", "17.0.1", false},
        {"17.0.1", "17", true},
        {"17.0.0", "17", true},  // a longer version with an equal beginning is newer
        {"", "17", false},
        {"", "", false},
        {"1.8", "", true},
        {"17.0.10", "17.0.9", true},  // numbers, not text
        {"11.0.2", "1.8.0_292", true},
        {"zulu-21", "zulu-17", true},  // "zulu-" reads as a leading 0
        {"zulu-21", "17", false},
        {"17.0.2+8", "17.0.2_8", false},  // separators do not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer);
    }
}

TEST(IsOldRuntimeMinimum, NeedsTwoComponentsStartingWithOneBelowEight) {
    EXPECT_TRUE(isOldRuntimeMinimum(parseVersion("1.7")));
    EXPECT_TRUE(isOldRuntimeMinimum(parseVersion("1.6")));
    EXPECT_TRUE(isOldRuntimeMinimum(parseVersion("1.7.0_80")));
    EXPECT_FALSE(isOldRuntimeMinimum(parseVersion("1.8")));
    EXPECT_FALSE(isOldRuntimeMinimum(parseVersion("17")));
    EXPECT_FALSE(isOldRuntimeMinimum(parseVersion("1")));
    EXPECT_FALSE(isOldRuntimeMinimum(parseVersion("")));
}

}  // namespace
