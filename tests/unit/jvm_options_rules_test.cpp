// The stop method's JVM options: the package its class lies in opened to the
// runtime module in module mode.
#include "launch/jvm_options_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runko::launch::appendStopClassOpens;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> stopOpens(const std::string& stopClass, bool mainClassInModule, const std::string& mainClass,
                                   char flavour = 'r') {
    std::vector<std::string> options;
    appendStopClassOpens(stopClass, mainClassInModule, mainClass, flavour, options);
    return options;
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
