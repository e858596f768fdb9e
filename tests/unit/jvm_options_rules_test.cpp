// The stop method's JVM options: its arguments written in ASCII alone, and
// the package its class lies in opened to the runtime module in module mode.
#include "launch/jvm_options_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runko::launch::appendStopClassOpens;
using runko::launch::asciiPropertyValue;
using runko::launch::buildSystemProperties;
using runko::launch::isWellFormedUtf8;
using runko::launch::latin1ToUtf8;
using runko::launch::SystemPropertyInputs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> stopOpens(const std::string& stopClass, bool mainClassInModule, const std::string& mainClass,
                                   char flavour = 'r') {
    std::vector<std::string> options;
    appendStopClassOpens(stopClass, mainClassInModule, mainClass, flavour, options);
    return options;
}

// Each argument in UTF-8 and as its property value.
TEST(StopArguments, AreWrittenInAsciiWithTheRestAsPercentEscapedUtf8) {
    struct Case {
        const char* utf8;
        const char* property;
    };
    // The source is UTF-8, so are its literals.
    for (const Case& c : {
             Case{"stop", "stop"}, Case{"Grüße", "Gr%C3%BC%C3%9Fe"},  // Latin-1
             Case{"日本", "%E6%97%A5%E6%9C%AC"},                      // CJK
             Case{"𝄞", "%F0%9D%84%9E"},                               // U+1D11E, beyond the BMP
             Case{"C:\\dir\\", "C:\\dir\\"},                          // backslashes stay
             Case{"say \"hi\"", "say \"hi\""},                        // quotes and blanks stay
             Case{"", ""},                                            // an empty argument
             Case{"100%", "100%25"},                                  // the escape character itself
             Case{"a\tb\x7F~", "a%09b%7F~"},                          // control characters; "~" stays
         }) {
        EXPECT_EQ(asciiPropertyValue(c.utf8), c.property) << c.utf8;
    }
}

TEST(StopArguments, StoredTextIsUtf8WhenWellFormedElseLatin1) {
    for (const char* wellFormed : {"", "plain", "Grüße", "日本", "𝄞", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(isWellFormedUtf8(wellFormed)) << wellFormed;
    }
    for (const char* malformed : {
             "Gr\xFC\xDF"
             "e",                 // Latin-1 as an earlier runko-pack stored it
             "\xC3",              // cut short
             "\xC0\xAF",          // overlong
             "\xE0\x80\xAF",      // overlong
             "\xED\xA0\x80",      // a surrogate
             "\xF4\x90\x80\x80",  // above U+10FFFF
             "\x80",              // a continuation byte alone
             "\xE6\x97x",         // a continuation missing
         }) {
        EXPECT_FALSE(isWellFormedUtf8(malformed)) << malformed;
    }
    EXPECT_EQ(latin1ToUtf8("Gr\xFC\xDF"
                           "e \xFF"),
              "Grüße ÿ");
}

TEST(StopArguments, ThePropertiesCarryTheEscapedForm) {
    SystemPropertyInputs inputs;
    inputs.isService = true;
    inputs.stopClass = "com.example.Stop";
    inputs.stopArguments = {"\xE6\x97\xA5", "", "a b"};
    const std::vector<std::string> properties = buildSystemProperties(inputs);
    const std::vector<std::string> stop(properties.end() - 5, properties.end());
    EXPECT_THAT(
        stop, ElementsAre("-Drunko.stopClass=com.example.Stop", "-Drunko.stopArgument.count=3",
                          "-Drunko.stopArgument.0=%E6%97%A5", "-Drunko.stopArgument.1=", "-Drunko.stopArgument.2=a b"));
}

TEST(StopClassOpens, ThePackageOfTheStopClassInItsModule) {
    EXPECT_THAT(stopOpens("app.mod/com.example.stop.Stopper", true, "app.mod/com.example.Main"),
                ElementsAre("--add-opens=app.mod/com.example.stop=com.runko.runtime"));
    // Without a module of its own: the main class's module.
    EXPECT_THAT(stopOpens("com.example.stop.Stopper", true, "app.mod/com.example.Main"),
                ElementsAre("--add-opens=app.mod/com.example.stop=com.runko.runtime"));
    // Another module than the main class's; the main class on the class path.
    EXPECT_THAT(stopOpens("tools/org.tools.Stop", true, "app.mod/com.example.Main"),
                ElementsAre("--add-opens=tools/org.tools=com.runko.runtime"));
    EXPECT_THAT(stopOpens("tools/org.tools.Stop", false, ""),
                ElementsAre("--add-opens=tools/org.tools=com.runko.runtime"));
    EXPECT_THAT(stopOpens("tools/org.tools.Stop", false, "", 'o'),
                ElementsAre("--add-opens=tools/org.tools=com.ostrand.runtime"));
}

TEST(StopClassOpens, NothingWhenTheModuleIsUnknownOrThePackageIsOpenedAlready) {
    EXPECT_THAT(stopOpens("com.example.Main", true, "app.mod/com.example.Main"), IsEmpty());
    EXPECT_THAT(stopOpens("app.mod/com.example.Other", true, "app.mod/com.example.Main"), IsEmpty());
    EXPECT_THAT(stopOpens("com.example.Stop", false, ""), IsEmpty());
    EXPECT_THAT(stopOpens("Stop", true, "app.mod/com.example.Main"), IsEmpty());
    EXPECT_THAT(stopOpens("app.mod/Stop", true, "app.mod/com.example.Main"), IsEmpty());
    EXPECT_THAT(stopOpens("/com.example.Stop", true, "app.mod/com.example.Main"), IsEmpty());
}

}  // namespace
