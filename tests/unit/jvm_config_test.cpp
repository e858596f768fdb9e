// The JVM discovery behaviours that the package's settings switch on, as
// start-up hands them in (the search rules and load settings).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/config.h"
#include "core/launch_state.h"
#include "jvm_test_support.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/jvm_loading.h"
#include "jvmsearch/registry_sources.h"
#include "overlay_fixture.h"
#include "support/test_paths.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

using runko::test::bounds;

namespace {

// Loads a configuration holding just these entries. Tests call it again to change keys, and an
// empty list gives the behaviour without any key set.
void configure(std::vector<runko::format::ConfigEntry> entries) {
    runko::format::OverlayTables tables;
    tables.config = std::move(entries);
    runko::test::loadConfig(tables);
}

SearchRules withApplicationId(SearchRules rules, const std::string& id) {
    rules.applicationId = id;
    return rules;
}

class JvmConfig : public testing::Test {
protected:
    RuntimeFolder folder;
    std::string version;
    VersionComponents none;
    runko::core::JvmSelection selection;
};

// Executable kind 1 (start-up hands it in as `windowed`).
TEST_F(JvmConfig, ExecutableKindOneSwitchesToJavawWhichMustExist) {
    configure({});
    SearchRules windowed;
    windowed.windowed = true;
    const std::string withJavaw = folder.cachedJava(folder.sub("withw"), "17.0.2");
    ASSERT_TRUE(runko::test::writeFile(folder.sub("withw\\bin\\javaw.exe"), "x"));
    std::string path = withJavaw;
    EXPECT_TRUE(checkJavaExe(path, version, windowed, false));
    EXPECT_EQ(path, folder.sub("withw\\bin\\javaw.exe"));

    path = folder.cachedJava(folder.sub("withoutw"), "17.0.2");
    EXPECT_FALSE(checkJavaExe(path, version, windowed, false));
    EXPECT_EQ(path, folder.sub("withoutw\\bin\\javaw.exe"));
}

TEST_F(JvmConfig, EarlyAccessAllowedEverywhereByKey130) {
    std::string path = folder.cachedJava(folder.sub("ea"), "21-ea");
    configure({});
    SearchRules rules;
    EXPECT_FALSE(checkJavaExe(path, version, rules, false));
    rules.allowEarlyAccess = true;
    EXPECT_TRUE(checkJavaExe(path, version, rules, false));
    EXPECT_TRUE(versionAllowed("22-rc", rules, false));
}

TEST_F(JvmConfig, RequiredJdkNeedsToolsJarAndKeepsTheJreForm) {
    configure({});
    std::string exe;
    const std::string modern = folder.sub("jdk17");
    folder.fakeJava(modern);
    EXPECT_FALSE(javaExeForHome(modern, true, exe));

    const std::string old = folder.sub("jdk8");
    folder.fakeJava(old);
    runko::test::createDirectories(old + "\\lib");
    ASSERT_TRUE(runko::test::writeFile(old + "\\lib\\tools.jar", "x"));
    EXPECT_TRUE(javaExeForHome(old, true, exe));
    EXPECT_EQ(exe, old + "\\jre\\bin\\java.exe");  // even though only bin\java.exe exists
}

// A located JVM is found without key 165 and not with it.
TEST_F(JvmConfig, NoRegistrySearchAnswersNothing) {
    runko::test::PrivateCurrentUser user(L"SOFTWARE\\runko-tests\\" + runko::test::uniqueTestName());
    const std::string java = folder.cachedJava(folder.sub("located"), "17.0.2");
    std::string subkey = java;
    std::replace(subkey.begin(), subkey.end(), '\\', '/');
    runko::test::createRegistryKey(HKEY_CURRENT_USER, kLocatedJvmsKey + runko::platform::fromFileCodePage(subkey));
    std::string exe;
    configure({});
    SearchRules rules;
    EXPECT_TRUE(findRegistryJvm(exe, version, rules));
    EXPECT_EQ(exe, java);
    rules.noRegistrySearch = true;
    exe.clear();
    EXPECT_FALSE(findRegistryJvm(exe, version, rules));
    EXPECT_EQ(exe, "");
}

TEST_F(JvmConfig, ExtraJvmSubdirectoryIsTriedFirst) {
    configure({});
    LoadSettings load;
    load.jvmSubdirectory = "custom";
    const std::string home = folder.sub("custom");
    const std::string java = folder.fakeJava(home);
    for (const char* sub : {"custom", "server"}) {
        runko::test::createDirectories(home + "\\bin\\" + sub);
        const std::wstring target = runko::platform::fromFileCodePage(home + "\\bin\\" + sub + "\\jvm.dll");
        ASSERT_TRUE(CopyFileW((runko::test::binDirectory() + L"standins\\jvm.dll").c_str(), target.c_str(), FALSE));
    }
    HMODULE library = loadJvmFromBinDir(java, load, selection);
    ASSERT_NE(library, nullptr);
    wchar_t loaded[MAX_PATH];
    GetModuleFileNameW(library, loaded, MAX_PATH);
    EXPECT_EQ(runko::platform::toFileCodePage(loaded), home + "\\bin\\custom\\jvm.dll");
    FreeLibrary(library);
}

// The installations key is a fixed name; the value named by the application id
// is this test's own.
TEST_F(JvmConfig, PreviousInstallationsAreTriedInTheirListedOrder) {
    const std::wstring id = runko::test::uniqueTestName();
    configure({});
    const std::string id8 = runko::platform::toFileCodePage(id);
    const std::string app1 = folder.sub("app1"), app2 = folder.sub("app2"), app3 = folder.sub("app3");
    folder.cachedJava(app1 + "\\jre", "1.8.0_292");  // outside the bounds
    const std::string second = folder.cachedJava(app2 + "\\jre", "17.0.2");
    folder.cachedJava(app3 + "\\jre", "17.0.9");
    const std::wstring list = runko::platform::fromFileCodePage(";" + app1 + ";;" + app2 + ";" + app3);
    runko::test::setRegistryText(HKEY_CURRENT_USER, kInstallationsKey, id, list);
    std::string exe;
    const bool found = findInstallationInHive(HKEY_CURRENT_USER, 0, exe, version,
                                              withApplicationId(bounds(parseVersion("17"), none), id8));
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInstallationsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, id.c_str());
        RegCloseKey(key);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(exe, second);  // the first that passes, not the newest
    EXPECT_FALSE(
        findInstallationInHive(HKEY_LOCAL_MACHINE, 0, exe, version, withApplicationId(bounds(none, none), id8)));
}

// Installers write the installations list as one string or as a
// multi-string; both are read as the same list.
TEST_F(JvmConfig, InstallationsAreReadFromAMultiStringToo) {
    runko::test::PrivateCurrentUser user(L"SOFTWARE\\runko-tests\\" + runko::test::uniqueTestName());
    configure({});
    const std::string app1 = folder.sub("app1"), app2 = folder.sub("app2");
    folder.cachedJava(app1 + "\\jre", "1.8.0_292");  // outside the bounds
    const std::string second = folder.cachedJava(app2 + "\\jre", "17.0.2");
    const std::wstring list = runko::platform::fromFileCodePage(app1) + L'\0' + L'\0' +
                              runko::platform::fromFileCodePage(app2) + L'\0' + L'\0';
    runko::test::setRegistryValue(HKEY_CURRENT_USER, kInstallationsKey, L"app-id", REG_MULTI_SZ, list.data(),
                                  DWORD(list.size() * sizeof(wchar_t)));
    std::string exe;
    ASSERT_TRUE(findInstallationInHive(HKEY_CURRENT_USER, 0, exe, version,
                                       withApplicationId(bounds(parseVersion("17"), none), "app-id")));
    EXPECT_EQ(exe, second);
}

// Without an application id the installations key is not read, not even its
// default value (the value an empty name reads), which here lists a runtime
// that a set id finds.
TEST_F(JvmConfig, EmptyApplicationIdFindsNothing) {
    runko::test::PrivateCurrentUser user(L"SOFTWARE\\runko-tests\\" + runko::test::uniqueTestName());
    const std::string app = folder.sub("app");
    folder.cachedJava(app + "\\jre", "17.0.2");
    runko::test::setRegistryText(HKEY_CURRENT_USER, kInstallationsKey, L"", runko::platform::fromFileCodePage(app));
    runko::test::setRegistryText(HKEY_CURRENT_USER, kInstallationsKey, L"set", runko::platform::fromFileCodePage(app));
    std::string exe;
    configure({});
    EXPECT_TRUE(
        findInstallationInHive(HKEY_CURRENT_USER, 0, exe, version, withApplicationId(bounds(none, none), "set")));
    exe.clear();
    EXPECT_FALSE(findInstallationInHive(HKEY_CURRENT_USER, 0, exe, version, bounds(none, none)));
    EXPECT_FALSE(findPreviousInstallation(exe, version, bounds(none, none)));
}

}  // namespace
