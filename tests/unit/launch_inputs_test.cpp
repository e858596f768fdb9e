// The launch's one reading of its keys: what start-up hands launchProgram.
#include "launch/launch_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/launch_state.h"
#include "support/packaged_exe.h"
#include "unit/overlay_fixture.h"

using namespace runko;
using format::Key;
using launch::LaunchInputs;
using ::testing::ElementsAre;

namespace {

void loadConfigValues(std::initializer_list<std::pair<test::ConfigKey, std::string>> entries) {
    format::OverlayTables tables;
    for (const auto& [key, value] : entries) tables.config.push_back({key.number, value});
    test::loadConfig(tables);
}

LaunchInputs readInputs() {
    LaunchInputs inputs;
    launch::readLaunchInputs(inputs);
    return inputs;
}

}  // namespace

// One reading with one limit serves the module options and the main argument.
TEST(LaunchInputs, TheMainClassIsReadOnceWithItsLimitForTheModuleOptionsAndTheMainArgument) {
    const std::string longClass = "app/" + std::string(7000, 'c');
    loadConfigValues({{Key::MainClass, longClass}, {Key::MainClassInModule, "1"}});
    LaunchInputs inputs = readInputs();
    EXPECT_EQ(inputs.jvmOptions.mainClass, longClass.substr(0, 5999));
    EXPECT_EQ(inputs.mainArguments.mainClass, std::wstring(longClass.begin(), longClass.begin() + 5999));
    EXPECT_TRUE(inputs.mainArguments.mainClassInModule);

    // Outside a module the module options need no main class; the argument does.
    loadConfigValues({{Key::MainClass, "com.example.Main"}});
    inputs = readInputs();
    EXPECT_EQ(inputs.jvmOptions.mainClass, "");
    EXPECT_EQ(inputs.mainArguments.mainClass, L"com.example.Main");
}

TEST(LaunchInputs, TheStopClassServesTheSystemPropertiesAndTheModuleOptionsAndNeedsNoMethodAlone) {
    core::launchState().isService = true;
    loadConfigValues({{Key::JavaStopClass, "com.example.Stopper"},
                      {Key::JavaStopMethod, "halt"},
                      {Key::JavaStopArguments, "now \"in a moment\""}});
    LaunchInputs inputs = readInputs();
    EXPECT_EQ(inputs.systemProperties.stopClass, "com.example.Stopper");
    EXPECT_EQ(inputs.jvmOptions.stopClass, "com.example.Stopper");
    EXPECT_EQ(inputs.systemProperties.stopMethod, "halt");
    EXPECT_THAT(inputs.systemProperties.stopArguments, ElementsAre("now", "in a moment"));

    // Without a stop class its method and arguments mean nothing and are not taken.
    loadConfigValues({{Key::JavaStopMethod, "halt"}, {Key::JavaStopArguments, "now"}});
    inputs = readInputs();
    EXPECT_EQ(inputs.systemProperties.stopMethod, "");
    EXPECT_TRUE(inputs.systemProperties.stopArguments.empty());
    EXPECT_EQ(inputs.jvmOptions.stopClass, "");

    // A console run has no stop method.
    core::launchState().isService = false;
    loadConfigValues({{Key::JavaStopClass, "com.example.Stopper"}, {Key::JavaStopMethod, "halt"}});
    inputs = readInputs();
    EXPECT_EQ(inputs.systemProperties.stopClass, "");
    EXPECT_EQ(inputs.jvmOptions.stopClass, "");
}

TEST(LaunchInputs, SplashSettingsAreTakenOnlyWhenSwitchedOnAndTheirTextsKeepTheirLimit) {
    loadConfigValues({{Key::SplashText1, "ignored"}, {Key::SplashValue1, "7"}});
    LaunchInputs inputs = readInputs();
    EXPECT_FALSE(inputs.splash.configure);
    EXPECT_EQ(inputs.splash.texts[0], "");
    EXPECT_EQ(inputs.splash.values[0], 0);

    loadConfigValues({{Key::SplashConfiguration, "1"},
                      {Key::SplashSecondArgument, "1"},
                      {Key::SplashText4, std::string(2500, 't')},
                      {Key::SplashValue1, "7"},
                      {Key::SplashValue8, "-3"}});
    inputs = readInputs();
    EXPECT_TRUE(inputs.splash.configure);
    EXPECT_TRUE(inputs.splash.secondArgument);
    EXPECT_EQ(inputs.splash.texts[3], std::string(1999, 't'));
    EXPECT_EQ(inputs.splash.values[0], 7);
    EXPECT_EQ(inputs.splash.values[7], -3);
}

// The installation directory is read once: 8-bit for the runtime jar, widened
// byte by byte (as the configuration's UTF-16 reading does) for the helper library.
TEST(LaunchInputs, TheInstallationDirectoryIsOneReadingInBothForms) {
    loadConfigValues({{Key::InstallationDirectory, "C:\\Caf\xE9"}});
    const LaunchInputs inputs = readInputs();
    EXPECT_EQ(inputs.jvmOptions.installationDirectory, "C:\\Caf\xE9");
    EXPECT_EQ(inputs.installationDirectory, L"C:\\Caf\u00E9");
}
