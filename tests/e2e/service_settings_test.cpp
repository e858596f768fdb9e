// The package's service settings installed by the packaged runko.exe into the
// prefix's service control manager, read back from where Wine's service
// manager keeps them (the service's registry key), independently of the
// launcher's own code. Wine 8 refuses the delayed-start and the
// failure-actions-flag levels and drops the failure actions; the install
// names what was refused and succeeds.
#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "service_support.h"
#include "standins/transcript.h"

namespace runko::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

std::wstring serviceKey(const std::wstring& name) { return L"System\\CurrentControlSet\\Services\\" + name; }

std::optional<DWORD> registryDword(const std::wstring& name, const wchar_t* value) {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, serviceKey(name).c_str(), value, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

std::optional<std::wstring> registryText(const std::wstring& name, const wchar_t* value) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, serviceKey(name).c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, serviceKey(name).c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcslen(text.c_str()));
    return text;
}

// Every value of the service's key as text, to look for what must never be there.
std::string allRegistryBytes(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKey(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    std::string all;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameSize = DWORD(std::size(valueName));
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        if (RegEnumValueW(key, i, valueName, &nameSize, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS) break;
        all.append(reinterpret_cast<const char*>(data), dataSize);
    }
    RegCloseKey(key);
    return all;
}

format::OverlayTables withSettings(std::initializer_list<std::pair<ConfigKey, std::string>> settings, int kind = 0) {
    format::OverlayTables tables = defaultTables(kind);
    for (auto&& [key, value] : settings) tables = withConfig(tables, key, value);
    return tables;
}

TEST(ServiceSettings, DelayedStartDisplayNameAccountAndRecoveryAsWineStoresThem) {
    const std::wstring name = uniqueServiceName(L"set");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceStartType, "delayed"},
                                             {Key::ServiceDisplayName, "Orders backend \xE4"},
                                             {Key::ServiceAccount, "LocalService"},
                                             {Key::RecoveryActions, "restart/60;restart/120;none/0"},
                                             {Key::RecoveryResetSeconds, "86400"},
                                             {Key::ServiceDependencies, "Tcpip,,Dhcp"}}));
    const ProcessResult r = svc.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    const std::string printed = out(r);
    EXPECT_THAT(printed, HasSubstr("Installed service '" + utf8(name) + "'.\n"));
    // What Wine 8 refuses is named, and the install goes on.
    EXPECT_THAT(printed, HasSubstr("Warning: the service manager refused the delayed start of service.start = "
                                   "\"delayed\""));
    EXPECT_THAT(printed, HasSubstr("Warning: the service manager refused the failure-actions flag of "
                                   "[service.recovery]"));

    EXPECT_EQ(registryDword(name, L"Start"), std::optional<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(registryText(name, L"DisplayName"), std::optional<std::wstring>(L"Orders backend \u00E4"));
    EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L"NT AUTHORITY\\LocalService"));
    // Wine's ChangeServiceConfigW drops dependencies it is not handed again.
    EXPECT_EQ(serviceConfig(name)->dependencies, (std::vector<std::wstring>{L"Tcpip", L"Dhcp"}));
    // Measured: Wine keeps neither the delayed flag nor the failure actions.
    EXPECT_EQ(registryDword(name, L"DelayedAutostart"), std::nullopt);

    const ProcessResult status = svc.run({L"/status"});
    EXPECT_EQ(status.exitCode, 3u) << status;
    EXPECT_EQ(out(status), "Not running.\nAuto-start.\nDisplay name: Orders backend \xE4\n");
}

TEST(ServiceSettings, DisabledAndTheVerbsThatChooseTheStartType) {
    const std::wstring name = uniqueServiceName(L"dis");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceStartType, "disabled"}}));
    ProcessResult r = svc.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Installed service '" + utf8(name) + "'.\n") << "nothing refused, nothing to warn about";
    EXPECT_EQ(registryDword(name, L"Start"), std::optional<DWORD>(SERVICE_DISABLED));
    EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L"LocalSystem"));

    r = svc.run({L"/install-auto"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(registryDword(name, L"Start"), std::optional<DWORD>(SERVICE_AUTO_START));

    // The older executable kind 4 still means automatic start.
    const std::wstring older = uniqueServiceName(L"k4");
    ServiceUnderTest kind4(older, withSettings({{Key::ServiceDisplayName, "Kind four"}}, 4));
    r = kind4.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(registryDword(older, L"Start"), std::optional<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(registryText(older, L"DisplayName"), std::optional<std::wstring>(L"Kind four"));
}

TEST(ServiceSettings, NamedAccountTakesItsPasswordFromTheEnvironmentOnly) {
    const std::wstring name = uniqueServiceName(L"acct");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceAccount, ".\\rkt-orders"}}));
    const std::string secret = "S3cret-rkt-password";

    // No console and no variable: nothing is installed.
    ProcessResult r = svc.run({L"/install"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_THAT(out(r), HasSubstr("needs its password"));
    EXPECT_THAT(out(r), HasSubstr("RUNKO_SERVICE_PASSWORD"));
    EXPECT_EQ(serviceState(name), std::nullopt);

    r = runLauncher(svc.where(), svc.exe(), {L"/install"}, {{L"RUNKO_SERVICE_PASSWORD", fromUtf8(secret)}});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), HasSubstr("Installed service"));
    EXPECT_THAT(out(r), HasSubstr("Warning: account '.\\rkt-orders' is not known to this computer.")) << r;
    EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L".\\rkt-orders"));
    const std::string stored = allRegistryBytes(name);
    EXPECT_EQ(stored.find(secret), std::string::npos) << "the password is not in the service's key";
    std::wstring wideSecret = fromUtf8(secret);
    EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(wideSecret.data()), wideSecret.size() * 2)),
              std::string::npos);
    EXPECT_THAT(out(r), Not(HasSubstr(secret)));
}

// A virtual account and a managed service account have passwords the system
// keeps: nothing is asked, and the account's name is what the service runs as.
TEST(ServiceSettings, VirtualAndManagedAccountsInstallWithoutAPassword) {
    struct Case {
        const char* configured;
        std::wstring objectName;  // for the service `name`
    };
    const std::wstring name = uniqueServiceName(L"virt");
    for (const Case& c : {Case{"virtual", L"NT SERVICE\\" + name}, Case{"CORP\\rkt-orders$", L"CORP\\rkt-orders$"}}) {
        ServiceUnderTest svc(name, withSettings({{Key::ServiceAccount, c.configured}}));
        const ProcessResult r = svc.run({L"/install"});
        ASSERT_EQ(r.exitCode, 0u) << c.configured << r;
        EXPECT_THAT(out(r), Not(HasSubstr("password"))) << r;
        EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(c.objectName)) << c.configured;
        EXPECT_EQ(svc.run({L"/uninstall"}).exitCode, 0u);
    }
}

// An account the system knows gets "Log on as a service" at /install; a
// refused grant would fail the install (Wine's policy store answers the grant
// with success and keeps nothing).
TEST(ServiceSettings, AKnownUserAccountIsGrantedTheLogonRight) {
    wchar_t user[256];
    DWORD size = DWORD(std::size(user));
    ASSERT_TRUE(GetUserNameW(user, &size));
    const std::wstring name = uniqueServiceName(L"right");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceAccount, ".\\" + utf8(user)}}));
    const ProcessResult r = runLauncher(svc.where(), svc.exe(), {L"/install"}, {{L"RUNKO_SERVICE_PASSWORD", L"x"}});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), Not(HasSubstr("is not known to this computer"))) << r;
    EXPECT_THAT(out(r), Not(HasSubstr("SeServiceLogonRight"))) << r;
    EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L".\\" + std::wstring(user)));
}

// An account of its own gets modify rights on the folder of its output and
// error files, made by /install, once for both. Wine keeps no access list of
// a folder (it derives one from the Unix permissions), so the list handed to
// SetSecurityInfo is read from the launcher's log: the account's entry (LS),
// inherited by files and folders below (OICI), with the Modify right.
TEST(ServiceSettings, GrantsTheAccountTheFolderOfItsOutputAndErrorFiles) {
    const std::wstring name = uniqueServiceName(L"acl");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceAccount, "LocalService"},
                                             {Key::PassOutputFile, "1"},
                                             {Key::OutputFile, "logs\\out.log"},
                                             {Key::PassErrorFile, "1"},
                                             {Key::ErrorFile, "logs\\err.log"}}));
    const std::wstring logs = svc.where().folder.file(L"logs");

    const ProcessResult r = runLauncher(svc.where(), svc.exe(), {L"/install"}, {{L"RUNKO_LOG", L"yes"}});
    ASSERT_EQ(r.exitCode, 0u) << r;
    const std::wstring dataFolder = L"C:\\ProgramData\\" + name;
    EXPECT_EQ(out(r), "Granted account 'NT AUTHORITY\\LocalService' modify rights on " + utf8(dataFolder) +
                          ", where the service log goes.\n"
                          "Granted account 'NT AUTHORITY\\LocalService' modify rights on " +
                          utf8(logs) + ", where the output and error files go.\nInstalled service '" + utf8(name) +
                          "'.\n")
        << "no warning about a folder that was granted";
    EXPECT_EQ(GetFileAttributesW(logs.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    RemoveDirectoryW(dataFolder.c_str());
    std::vector<std::wstring> lists;
    for (const std::wstring& message : logMessages(svc.where().temp)) {
        if (message.rfind(L"access list of " + logs + L" set to D:", 0) == 0) lists.push_back(message);
    }
    ASSERT_EQ(lists.size(), 1u) << "one folder, granted once";
    EXPECT_NE(lists[0].find(L"(A;OICI;0x1301bf;;;LS)"), std::wstring::npos) << utf8(lists[0]);

    // An update in place grants again what Wine did not keep.
    const ProcessResult update = svc.run({L"/install"});
    ASSERT_EQ(update.exitCode, 0u) << update;
    EXPECT_THAT(out(update), HasSubstr("modify rights on " + utf8(logs) + ", where the output and error files go.\n"));
    RemoveDirectoryW(dataFolder.c_str());
}

// Beside the executable nothing is granted: the account could replace the
// executable. The warning says why and where to put the file.
TEST(ServiceSettings, GrantsNothingOnTheExecutablesFolderAndSaysWhy) {
    const std::wstring name = uniqueServiceName(L"besid");
    ServiceUnderTest svc(name, withSettings({{Key::ServiceAccount, "NT SERVICE\\" + utf8(name)},
                                             {Key::PassOutputFile, "1"},
                                             {Key::OutputFile, "out.log"}}));
    const ProcessResult r = svc.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    const std::wstring dataFolder = L"C:\\ProgramData\\" + name;
    RemoveDirectoryW(dataFolder.c_str());
    EXPECT_THAT(out(r), HasSubstr("Warning: account 'NT SERVICE\\" + utf8(name) + "' gets no rights on " +
                                  utf8(svc.where().folder.path()) +
                                  ", where the output file goes: it is the executable's folder, and the account "
                                  "could replace the executable that LocalSystem or an administrator runs. Use a "
                                  "folder of the service's own instead, for example below " +
                                  utf8(dataFolder) + ".\n"))
        << r;
    EXPECT_THAT(out(r), Not(HasSubstr("modify rights on " + utf8(svc.where().folder.path()) + ","))) << r;
    EXPECT_THAT(out(r), Not(HasSubstr("read the executable's folder"))) << r;
    EXPECT_THAT(out(r), HasSubstr("Installed service"));

    // LocalSystem writes anywhere: no folder is made, nothing said.
    const std::wstring system = uniqueServiceName(L"sys");
    ServiceUnderTest asSystem(system, withSettings({{Key::PassOutputFile, "1"}, {Key::OutputFile, "logs\\out.log"}}));
    const ProcessResult quiet = asSystem.run({L"/install"});
    EXPECT_EQ(out(quiet), "Installed service '" + utf8(system) + "'.\n") << quiet;
    EXPECT_FALSE(pathExists(asSystem.where().folder.file(L"logs")));
}

// An executable installed in what would be its own data folder: the data
// folder is not granted, as the account could replace the executable.
TEST(ServiceSettings, AnExecutableInsideItsDataFolderGetsNoGrantThere) {
    const std::wstring name = uniqueServiceName(L"inside");
    const std::wstring dataFolder = L"C:\\ProgramData\\" + name;
    removeTree(dataFolder);
    ScopeExit cleanUp([&] {
        removeService(name);
        removeTree(dataFolder);
    });
    LauncherFolder where;
    ASSERT_TRUE(CreateDirectoryW(dataFolder.c_str(), nullptr));
    const std::wstring exe =
        writePackagedExe(dataFolder, name + L".exe",
                         withSettings({{Key::ServiceName, utf8(name)}, {Key::ServiceAccount, "LocalService"}}));
    const ProcessResult r = runLauncher(where, exe, {L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), HasSubstr("Warning: could not grant account 'NT AUTHORITY\\LocalService' rights on " +
                                  utf8(dataFolder) + ": it holds the executable.\n"));
    EXPECT_THAT(out(r), Not(HasSubstr("Granted"))) << r;
}

// /install over an installed service updates it in place: what the package
// no longer sets goes back to the defaults. (Measured: Wine's
// ChangeServiceConfigW also resets an account it is not handed, so under Wine
// this shows the outcome, not which call brought it.)
TEST(ServiceSettings, AnUpdateInPlaceTakesBackTheAccountAndTheDisplayName) {
    const std::wstring name = uniqueServiceName(L"upd");
    // Both packages are written first: writing one removes a service of its name.
    ServiceUnderTest first(name, withSettings({{Key::ServiceAccount, "NetworkService"},
                                               {Key::ServiceDisplayName, "Orders backend"},
                                               {Key::ServiceStartType, "auto"}}));
    ServiceUnderTest plain(name, withSettings({{Key::ServiceDependencies, "Tcpip"}}));
    ASSERT_EQ(first.run({L"/install"}).exitCode, 0u);
    ASSERT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L"NT AUTHORITY\\NetworkService"));

    const ProcessResult r = plain.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    EXPECT_THAT(out(r), HasSubstr("Service is already stopped.\n")) << "the installed service was updated";
    EXPECT_EQ(registryText(name, L"ObjectName"), std::optional<std::wstring>(L"LocalSystem"));
    EXPECT_EQ(registryText(name, L"DisplayName"), std::optional<std::wstring>(name));
    EXPECT_EQ(registryDword(name, L"Start"), std::optional<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(serviceConfig(name)->dependencies, (std::vector<std::wstring>{L"Tcpip"}));
    EXPECT_THAT(out(r), Not(HasSubstr("Warning"))) << "what is only taken back is not warned about";
}

// [environment] reaches the service child, which runs under the service
// manager's environment, not the one of the console that installed it.
TEST(ServiceSettings, TheServiceChildGetsTheApplicationEnvironment) {
    TempFolder runtimeFolder;
    const std::wstring home = runtimeFolder.subfolder(L"jre");
    const std::wstring transcriptPath = runtimeFolder.file(L"transcript.txt");
    ASSERT_TRUE(layStandInRuntime(home));
    ScopeExit forget([&] { forgetCachedRuntimesBelow(runtimeFolder.path()); });
    const std::wstring name = uniqueServiceName(L"env");
    format::OverlayTables tables =
        standInServiceTables(home, transcriptPath, "returns", "\"-Drunko.test.env=APP_MODE,APP_HOME\"");
    ServiceUnderTest svc(
        name, withConfig(tables, Key::ApplicationEnvironment, "APP_MODE=service\nAPP_HOME=%RUNKO_EXEDIR%app"));
    ASSERT_EQ(svc.run({L"/install"}).exitCode, 0u);
    // The stand-in's main returns at once: /start says the start failed.
    EXPECT_EQ(svc.run({L"/start"}).exitCode, 1u);
    ASSERT_TRUE(waitForServiceState(name, SERVICE_STOPPED));

    std::optional<std::vector<uint8_t>> bytes = readFileBytes(transcriptPath);
    ASSERT_TRUE(bytes) << "the stand-in's main ran";
    const std::vector<std::string> transcript = standin::transcriptLines(std::string(bytes->begin(), bytes->end()));
    const std::string dir = utf8(svc.where().folder.path());
    EXPECT_THAT(transcript, ::testing::Contains("main env APP_MODE=service"));
    EXPECT_THAT(transcript, ::testing::Contains("main env APP_HOME=" + dir + "\\app"));
}

}  // namespace
}  // namespace runko::test
