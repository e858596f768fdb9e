// The service verbs end to end: the packaged runko.exe installs, queries,
// stops and removes its own service in the prefix's service control manager,
// printing its one-line results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service_support.h"

namespace runko::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected texts can be written with plain \n this way. The tests mostly compare the whole output
// for equality, so one extra line from a verb fails them too.
std::string out(const ProcessResult& r) { return withUnixLineEnds(r.stdoutBytes); }

std::string installedLine(const std::wstring& name) { return "Installed service '" + utf8(name) + "'.\n"; }

// Takes the tables by value, so the caller's set keeps its own text. It only replaces the text of
// an entry that is already there: tables without message 20017 come back unchanged.
format::OverlayTables withDescription(format::OverlayTables tables, const std::u16string& text) {
    for (format::MessageEntry& entry : tables.messages) {
        if (entry.id == 20017) entry.text = text;
    }
    return tables;
}

// The service's event source as Wine's registry holds it; none when the key is not there.
struct EventSource {
    std::wstring messageFile;
    DWORD messageFileType = 0;
    DWORD typesSupported = 0;
};
// Opens the key for reading values only. Any failure to open it gives none. The results of the two
// queries are not checked, so a path that cannot be read shows as an empty string and fails the
// comparison in the test.
std::optional<EventSource> eventSource(const std::wstring& name) {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    EventSource source;
    wchar_t file[1024] = {};
    // The size is in bytes and holds back one character. A registry string may be stored without
    // its terminating null, and the zeroed last element then still ends it.
    DWORD size = sizeof file - sizeof(wchar_t);
    RegQueryValueExW(key, L"EventMessageFile", nullptr, &source.messageFileType, reinterpret_cast<BYTE*>(file), &size);
    source.messageFile = file;
    // The size is both input and output: the first query left the path's byte count in it, so it
    // must be set again for the DWORD.
    size = sizeof source.typesSupported;
    RegQueryValueExW(key, L"TypesSupported", nullptr, nullptr, reinterpret_cast<BYTE*>(&source.typesSupported), &size);
    RegCloseKey(key);
    return source;
}

TEST(ServiceVerbs, InstallQueryAndUninstallAStoppedService) {
    const std::wstring name = uniqueServiceName(L"life");
    // The empty item between the two commas must be dropped: the service is expected to depend on
    // Tcpip and Dhcp only.
    format::OverlayTables tables = withConfig(defaultTables(0), Key::ServiceDependencies, "Tcpip,,Dhcp");
    ServiceUnderTest svc(name, withDescription(tables, u"Runs the runko test application."));

    ProcessResult r = svc.run({L"/install"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), installedLine(name)) << r;

    std::optional<ServiceConfig> config = serviceConfig(name);
    ASSERT_TRUE(config) << "the service exists";
    // The registered path is quoted, because the service manager would otherwise try to split an
    // unquoted path at its spaces.
    EXPECT_EQ(config->imagePath, L"\"" + svc.exe() + L"\"");
    EXPECT_EQ(config->startType, DWORD(SERVICE_DEMAND_START));
    EXPECT_EQ(config->serviceType, DWORD(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->errorControl, DWORD(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config->displayName, name);
    EXPECT_EQ(config->account, L"LocalSystem") << "the default account";
    EXPECT_THAT(config->dependencies, ElementsAre(L"Tcpip", L"Dhcp"));
    EXPECT_EQ(config->description, std::optional<std::wstring>(L"Runs the runko test application."));
    EXPECT_EQ(serviceState(name), std::optional<DWORD>(SERVICE_STOPPED));
    // The event source names the executable, whose message table gives the entries their text.
    const std::optional<EventSource> source = eventSource(name);
    ASSERT_TRUE(source) << "no event source";
    // Unlike the image path above, this one carries no quotes: it names a file to load, not a
    // command line.
    EXPECT_EQ(source->messageFile, svc.exe());
    EXPECT_EQ(source->messageFileType, DWORD(REG_SZ)) << "the path is taken as it is";
    EXPECT_EQ(source->typesSupported, DWORD(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE));

    // Exit code 3 means installed but stopped. The same verb gives 4 at the end of this test, once
    // the service is gone, so a script can tell the two apart without reading the text.
    r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 3u) << r;
    EXPECT_EQ(out(r), "Not running.\n");

    // Stopping a stopped service counts as success, not as an error.
    r = svc.run({L"/stop"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Service is already stopped.\n");

    // Uninstall stops first; the stop's "already stopped" line is always printed.
    r = svc.run({L"/uninstall"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), "Service is already stopped.\nUninstalled service '" + utf8(name) + "'.\n");
    EXPECT_EQ(serviceState(name), std::nullopt) << "the service is gone";
    EXPECT_FALSE(eventSource(name)) << "the event source is gone with it";

    r = svc.run({L"/status"});
    EXPECT_EQ(r.exitCode, 4u) << r;
    EXPECT_EQ(out(r), "Service '" + utf8(name) + "' is not installed.\n");
}

struct InstallCase {
    // Serves as part of the service name, as the printed parameter and as the test's name suffix,
    // so it must be unique among the cases and hold only characters GoogleTest allows in a test
    // name.
    const char* name;
    int executableKind;
    const wchar_t* verb;
    DWORD startType;
    const char* statusText;  // /status of the stopped service
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class ServiceInstallStartType : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ServiceInstallStartType, FollowsTheVerbAndTheExecutableKind) {
    const InstallCase& c = GetParam();
    const std::wstring name = uniqueServiceName(fromUtf8(c.name));
    ServiceUnderTest svc(name, defaultTables(c.executableKind));

    ProcessResult r = svc.run({c.verb});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), installedLine(name)) << r;
    std::optional<ServiceConfig> config = serviceConfig(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->startType, c.startType);
    EXPECT_THAT(config->dependencies, IsEmpty()) << "an absent key 149 means no dependencies";
    EXPECT_EQ(config->description, std::nullopt) << "an empty message 20017 sets no description";

    r = svc.run({L"/status"});
    // The start type changes only the text: an auto-start service that is stopped also gives 3.
    EXPECT_EQ(r.exitCode, 3u) << r;
    EXPECT_EQ(out(r), c.statusText) << r;
}

// The plain verb lets the executable kind decide: 4 gives auto-start, 1 demand start. The last two
// rows turn that round, kind 0 with the auto verb and kind 4 with the demand verb, to show that an
// explicit verb wins. The rows also cover the prefixes "/", "-" and "--".
INSTANTIATE_TEST_SUITE_P(
    Verbs, ServiceInstallStartType,
    ::testing::Values(InstallCase{"kind4", 4, L"/install", SERVICE_AUTO_START, "Not running.\nAuto-start.\n"},
                      InstallCase{"kind1", 1, L"/install", SERVICE_DEMAND_START, "Not running.\n"},
                      InstallCase{"auto", 0, L"-install-auto", SERVICE_AUTO_START, "Not running.\nAuto-start.\n"},
                      InstallCase{"demand", 4, L"--install-demand", SERVICE_DEMAND_START, "Not running.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceVerbs, NameAfterTheVerbReplacesTheConfiguredName) {
    const std::wstring configured = uniqueServiceName(L"cfg");
    const std::wstring given = uniqueServiceName(L"given");
    ServiceUnderTest svc(configured, defaultTables());
    // The second service needs a removal of its own. Being declared after svc, this guard is
    // destroyed first, also when the test returns early.
    ScopeExit removeGiven([&] { removeService(given); });

    ProcessResult r = svc.run({L"/install", given});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), installedLine(given));
    EXPECT_TRUE(serviceConfig(given));
    // The given name replaces the configured one; it must not be registered in addition.
    EXPECT_EQ(serviceState(configured), std::nullopt);

    r = svc.run({L"/status", given});
    EXPECT_EQ(r.exitCode, 3u) << r;
}

// The service manager expands %NAME% in the registered path when it starts
// the service, and would start another program: such a path is refused. A
// name that is no variable stays as it is.
TEST(ServiceVerbs, PathHoldingAnExistingVariableIsNotInstalled) {
    // The executable is named after its service, which is how the variable gets into the
    // registered path.
    const std::wstring name = uniqueServiceName(L"%SystemRoot%");
    ServiceUnderTest svc(name, defaultTables());
    ProcessResult r = svc.run({L"/install"});
    EXPECT_EQ(r.exitCode, 1u) << r;
    EXPECT_EQ(out(r),
              "Could not install service: its path holds %SystemRoot%, which the service manager would replace by "
              "the variable's value. Move the executable to a path without it.\n");
    // The refusal must come before anything is registered.
    EXPECT_EQ(serviceState(name), std::nullopt);

    // The counterpart: percent signs alone are no reason to refuse.
    const std::wstring plain = uniqueServiceName(L"%rktNoSuchVariable%");
    ServiceUnderTest noVariable(plain, defaultTables());
    r = noVariable.run({L"/install"});
    EXPECT_EQ(r.exitCode, 0u) << r;
    EXPECT_EQ(out(r), installedLine(plain));
}

// Gives none when the manager, the service or the setting cannot be reached, so a failed query
// never passes for a timeout of 0.
std::optional<DWORD> preshutdownTimeout(const std::wstring& name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    SERVICE_PRESHUTDOWN_INFO info{};
    DWORD needed = 0;
    // The test for a null service handle comes first and skips the query. The structure holds no
    // pointers, so it can still be read after the handles are closed.
    const bool ok = service && QueryServiceConfig2W(service, SERVICE_CONFIG_PRESHUTDOWN_INFO,
                                                    reinterpret_cast<BYTE*>(&info), sizeof info, &needed);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return ok ? std::optional<DWORD>(info.dwPreshutdownTimeout) : std::nullopt;
}

// With service.stop_timeout, system shutdown waits as long as a stop does:
// the stop timeout and the forced end. An update in place takes back a
// description the package no longer has.
TEST(ServiceVerbs, StopTimeoutSetsThePreshutdownWaitAndAnUpdateDropsAnOldDescription) {
    const std::wstring name = uniqueServiceName(L"desc");
    // Both packages are written first: writing one removes a service of its name.
    ServiceUnderTest first(name, withConfig(withDescription(defaultTables(), u"Old text."), Key::StopTimeout, "30"));
    // All three packages carry the same service name, so the second and third /install update the
    // one service that the first made.
    ServiceUnderTest plain(name, defaultTables());
    ServiceUnderTest longShutdown(name, withConfig(defaultTables(), Key::ShutdownTimeout, "600"));
    ASSERT_EQ(first.run({L"/install"}).exitCode, 0u);
    EXPECT_EQ(serviceConfig(name)->description, std::optional<std::wstring>(L"Old text."));
    // In milliseconds: 30 s of stop timeout and 5 s for the forced end make 35000.
    EXPECT_EQ(preshutdownTimeout(name), std::optional<DWORD>(35000));

    const ProcessResult r = plain.run({L"/install"});
    ASSERT_EQ(r.exitCode, 0u) << r;
    // An update goes through the stop first, so the stop's line comes before the installed line.
    EXPECT_EQ(out(r), "Service is already stopped.\n" + installedLine(name));
    EXPECT_EQ(serviceConfig(name)->description, std::nullopt) << "the old description is gone";
    // Without a stop timeout shutdown still waits long enough for a server.
    EXPECT_EQ(preshutdownTimeout(name), std::optional<DWORD>(180000));

    ASSERT_EQ(longShutdown.run({L"/install"}).exitCode, 0u);
    // A shutdown timeout set by itself is taken as given, 600 s as 600000 ms, with nothing added
    // for the forced end.
    EXPECT_EQ(preshutdownTimeout(name), std::optional<DWORD>(600000));
}

TEST(ServiceVerbs, MissingServiceFailures) {
    const std::wstring name = uniqueServiceName(L"missing");
    ServiceUnderTest svc(name, defaultTables());
    struct Case {
        const wchar_t* verb;
        DWORD exitCode;
        const char* output;
    };
    // Kept in a variable because the table below stores only a pointer to its characters.
    const std::string missing = "Service '" + utf8(name) + "' is not installed.\n";
    // Only /status has a code of its own for a missing service; the other verbs fail with 1.
    // /start prints the bare error number, while /stop and /uninstall add the system's text.
    const Case cases[] = {
        {L"/status", 4, missing.c_str()},
        // ERROR_SERVICE_DOES_NOT_EXIST with the system's text (Wine's wording differs from Windows')
        {L"/stop", 1, "Could not stop service. Error code: 1060 (Service does not exist.)\n"},
        {L"/uninstall", 1, "Could not delete service. Error code: 1060 (Service does not exist.)\n"},
        {L"/start", 1, "Could not start service. Error code: 1060\n"},  // ERROR_SERVICE_DOES_NOT_EXIST
    };
    for (const Case& c : cases) {
        ProcessResult r = svc.run({c.verb});
        EXPECT_EQ(r.exitCode, c.exitCode) << utf8(c.verb) << r;
        EXPECT_EQ(out(r), c.output) << utf8(c.verb);
    }
    // None of the verbs, /start included, may register the service as a side effect.
    EXPECT_EQ(serviceState(name), std::nullopt);
}

}  // namespace
}  // namespace runko::test
