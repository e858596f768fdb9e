// What the service tests share: a packaged runko.exe installed as a service of
// the prefix's service control manager under a name no other test uses, the
// service's state and processes seen from outside, and the diagnostic logs of
// the service process and its child.
//
// Service processes inherit the environment of the prefix's services.exe, not
// the test's: their TEMP is the user's temporary folder of the prefix, and the
// prefix has RUNKO_LOG=yes in its machine environment (see
// cmake/wine-service-prefix.sh), so each service process and each service
// child writes an osd_nlog_N.log there.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace runko::test {

// A service name for the running test, unique in this run and this prefix:
// "rkt", the given tag and the test process's id.
std::wstring uniqueServiceName(const std::wstring& tag);

// A stand-in Java runtime below `home` (bin\java.exe with its banner file,
// bin\server\jvm.dll, the recording JVM); false when a file could not be
// copied or written.
bool layStandInRuntime(const std::wstring& home);
// Tables of a service that runs the stand-in runtime at `home`: the search
// sequence names that directory, the VM parameters give the stand-in its
// transcript file and the behaviour of its main ("waitstop", "returns",
// "exit:1", ...), plus `extraVmParameters`.
format::OverlayTables standInServiceTables(const std::wstring& home, const std::wstring& transcript,
                                           const std::string& mainBehaviour, const std::string& extraVmParameters = {});
// Removes what the launcher's version cache (HKCU SOFTWARE\kelvara\runko\jvms2)
// holds for the runtimes below a folder.
void forgetCachedRuntimesBelow(const std::wstring& folder);

// The current state (SERVICE_RUNNING, SERVICE_STOPPED, ...) of a service; none
// when it does not exist or cannot be queried.
std::optional<DWORD> serviceState(const std::wstring& name);
// Polls the state every 50 ms until it is `state` or the time is up; true when
// it was reached.
bool waitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs = 20000);
// The whole status record, for exit codes and checkpoints.
std::optional<SERVICE_STATUS> serviceStatus(const std::wstring& name);

// What QueryServiceConfigW and QueryServiceConfig2W tell about a service.
struct ServiceConfig {
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::wstring imagePath;
    std::wstring displayName;
    std::wstring account;
    std::vector<std::wstring> dependencies;   // as stored (DependOnService)
    std::optional<std::wstring> description;  // none when no description is set
};
std::optional<ServiceConfig> serviceConfig(const std::wstring& name);

// Process ids of the running processes whose executable file name (without
// folder) is `exeName`, compared without case.
std::vector<DWORD> processesNamed(const std::wstring& exeName);
// Polls until no such process runs; true when none is left.
bool waitForNoProcesses(const std::wstring& exeName, DWORD timeoutMs = 20000);

// The folder service processes take as TEMP: the prefix user's temporary folder.
std::wstring serviceTempFolder();

// The diagnostic logs of one service executable in the service temporary
// folder: the service process's (its command line ends without the restart
// marker) and the service child's, each as its messages in order.
struct ServiceLogs {
    std::vector<std::wstring> paths;
    std::vector<std::vector<std::wstring>> serviceProcess;  // one per service process run
    std::vector<std::vector<std::wstring>> child;           // one per child run
};
ServiceLogs serviceLogsOf(const std::wstring& exePath);
// Polls until the log of a service process of `exePath` holds `message`.
bool waitForServiceLog(const std::wstring& exePath, const std::wstring& message, DWORD timeoutMs = 20000);

// A packaged runko.exe of one test, named after the service and installed
// with /install by the test itself. When the object goes, the service is
// stopped and removed through the service control manager directly, every
// process of the executable is ended, and its logs are deleted, so no test
// leaves anything behind for the next.
class ServiceUnderTest {
public:
    // Writes <name>.exe with the given tables (key 101 set to `name`) into
    // the test's folder.
    ServiceUnderTest(const std::wstring& name, format::OverlayTables tables,
                     const std::vector<std::vector<uint8_t>>& includedFiles = {});
    ~ServiceUnderTest();
    ServiceUnderTest(const ServiceUnderTest&) = delete;
    ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;

    const std::wstring& name() const { return name_; }
    const std::wstring& exe() const { return exe_; }
    std::wstring exeName() const { return name_ + L".exe"; }
    const LauncherFolder& where() const { return where_; }

    // Runs the executable with a verb (and arguments) as an administrator's
    // console would.
    ProcessResult run(const std::vector<std::wstring>& arguments) const;
    ServiceLogs logs() const { return serviceLogsOf(exe_); }
    // The default service log: "<name>.<name>.service.log" beside the executable.
    std::wstring serviceLog() const { return where_.folder.file(name_ + L"." + name_ + L".service.log"); }

private:
    LauncherFolder where_;
    std::wstring name_;
    std::wstring exe_;
};

// A service log's text with the timestamps of the service's own lines taken
// out ("---- 2027-01-03 04:05:06.007 text" becomes "---- text"), so a test can
// compare whole lines.
std::string withoutOwnTimestamps(const std::string& text);

// Removes a service through the service control manager (stopping it first);
// nothing happens when it does not exist.
void removeService(const std::wstring& name);

// The child priority value of a service: HKLM "SOFTWARE\kelvara\runko\priority",
// a value named after the service, with the given type and bytes; removed
// when the object goes.
class PriorityValue {
public:
    PriorityValue(const std::wstring& serviceName, DWORD type, const std::vector<uint8_t>& data);
    ~PriorityValue();
    PriorityValue(const PriorityValue&) = delete;
    PriorityValue& operator=(const PriorityValue&) = delete;

private:
    std::wstring name_;
};
std::vector<uint8_t> dwordBytes(DWORD value);

// A JSON object of one level, as /status --json prints it: each member's
// kind ('s' string, 'n' number, 'z' null, 'b' true/false) and text (a
// string unescaped). None when the text is not such an object.
struct JsonValue {
    char kind = 'z';
    std::string text;
};
std::optional<std::vector<std::pair<std::string, JsonValue>>> parseFlatJson(const std::string& text);

// /status --json of a service: every member the guide documents, each of its
// documented kind ('s' string, 'n' number, 'z' null), and the object's
// exitCode the process's own.
struct StatusJson {
    std::map<std::string, JsonValue> members;
    DWORD exitCode = 0;
    std::string text;
    bool isNull(const std::string& name) const { return members.at(name).kind == 'z'; }
    const std::string& operator[](const std::string& name) const { return members.at(name).text; }
};

StatusJson statusJsonOf(const ServiceUnderTest& svc);

// Runs a clean-up when the scope ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace runko::test
