#include "service_support.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "support/test_paths.h"

namespace runko::test {
namespace {

// Lets a unique_ptr own a service manager handle, so early returns close it too. A null handle is
// not passed to the closer.
struct ScHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScHandleCloser>;

// Returns null when the manager or the service can't be opened. The manager's handle is closed on
// return; the service's handle stays valid without it. Callers name the rights they need, and a
// call outside those rights fails.
ScHandle openService(const std::wstring& name, DWORD access) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return nullptr;
    return ScHandle(OpenServiceW(manager.get(), name.c_str(), access));
}

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
    // Ordinal comparison doesn't depend on the user's language, which suits file names.
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool containsNoCase(const std::wstring& text, const std::wstring& part) {
    if (part.size() > text.size()) return false;
    // Tries each position where the part still fits: with 5 characters of text and a part of 3,
    // the starts are 0, 1 and 2.
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (CompareStringOrdinal(text.c_str() + i, int(part.size()), part.c_str(), int(part.size()), TRUE) ==
            CSTR_EQUAL)
            return true;
    }
    return false;
}

bool endsWith(const std::wstring& text, const std::wstring& end) {
    // The length check has to come first, because the unsigned subtraction would wrap round for a
    // text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps the message part of the lines that parse as log lines and drops the others. An unreadable
// file gives an empty list, so it looks the same as a log without messages.
std::vector<std::wstring> messagesOf(const std::wstring& path) {
    std::vector<std::wstring> messages;
    std::optional<std::wstring> text = readUtf8File(path);
    if (!text) return messages;
    for (const std::wstring& line : splitLines(*text)) {
        if (std::optional<LogLine> parsed = parseLogLine(line)) messages.push_back(parsed->message);
    }
    return messages;
}

// The "command line ..." message of a log, empty when it has none.
std::wstring commandLineOf(const std::vector<std::wstring>& messages) {
    const std::wstring prefix = L"command line ";
    for (const std::wstring& message : messages) {
        if (message.compare(0, prefix.size(), prefix) == 0) return message.substr(prefix.size());
    }
    return std::wstring();
}

// The dependency list the service control manager stored for a service (its
// DependOnService value). Wine's QueryServiceConfigW answers an empty
// lpDependencies whatever was stored, so the registry is the witness here.
std::vector<std::wstring> storedDependencies(const std::wstring& name) {
    std::vector<std::wstring> names;
    const std::wstring key = L"System\\CurrentControlSet\\Services\\" + name;
    DWORD size = 0;
    // This first call has no buffer and only asks for the size in bytes. A service without the
    // value ends here with an empty list.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return names;
    // The size is turned from bytes into characters, and two zeros are added so that the walk
    // below meets an end even if the stored list lacks one.
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr, list.data(),
                     &size) != ERROR_SUCCESS)
        return names;
    // The names stand one after another, each closed by a zero, with an empty name at the end:
    // from \"A\\0B\\0\\0\" the walk takes A, then B, and stops at the last zero.
    for (const wchar_t* item = list.data(); *item; item += wcslen(item) + 1) names.emplace_back(item);
    return names;
}

void endProcessesNamed(const std::wstring& exeName) {
    for (DWORD id : processesNamed(exeName)) {
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 1);
            // TerminateProcess only starts the end of a process. The wait matters because a
            // running process keeps its executable and its open log files from being deleted.
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
}

}  // namespace

bool layStandInRuntime(const std::wstring& home) {
    const std::wstring bin = home + L"\\bin";
    const std::wstring server = bin + L"\\server";
    // CreateDirectoryW makes one level at a time, so the parents come first, and the parent of
    // home has to exist. Its results are ignored because the folders may be there already; a
    // folder that is really missing makes the copies below fail.
    CreateDirectoryW(home.c_str(), nullptr);
    CreateDirectoryW(bin.c_str(), nullptr);
    CreateDirectoryW(server.c_str(), nullptr);
    const std::wstring standins = binDirectory() + L"standins\\";
    const std::string banner =
        "---\nopenjdk version \"17.0.2\" 2022-01-18\r\nOpenJDK Runtime Environment (build 17.0.2)\r\n";
    return CopyFileW((standins + L"java.exe").c_str(), (bin + L"\\java.exe").c_str(), FALSE) &&
           CopyFileW((standins + L"java.exe").c_str(), (bin + L"\\javaw.exe").c_str(), FALSE) &&
           writeTextFile(bin + L"\\java.exe.cfg", banner) &&
           CopyFileW((standins + L"jvm.dll").c_str(), (server + L"\\jvm.dll").c_str(), FALSE);
}

format::OverlayTables standInServiceTables(const std::wstring& home, const std::wstring& transcript,
                                           const std::string& mainBehaviour, const std::string& extraVmParameters) {
    format::OverlayTables tables = defaultTables(0);
    tables = withConfig(tables, Key::SearchSequence, "A" + utf8(home));
    tables = withConfig(tables, Key::MainClass, "com.example.ServiceApp");
    // The whole transcript option is in quotes because its path may contain blanks. mainBehaviour
    // goes in without quotes, so a blank in it would split the option.
    std::string parameters = "\"-Drunko.test.transcript=" + utf8(transcript) + "\" -Drunko.test.main=" + mainBehaviour;
    if (!extraVmParameters.empty()) parameters += " " + extraVmParameters;
    return withConfig(tables, Key::VmParameters, parameters);
}

void forgetCachedRuntimesBelow(const std::wstring& folder) {
    const std::wstring root = L"SOFTWARE\\kelvara\\runko\\jvms2";
    auto lower = [](std::wstring text) {
        CharLowerBuffW(text.data(), DWORD(text.size()));
        return text;
    };
    // By the folder's own (unique) name: the launcher may see the folder
    // through another drive letter (C: or Z:) than the test.
    const std::wstring leaf = L"/" + lower(folder.substr(folder.find_last_of(L'\\') + 1)) + L"/";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, root.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // The names are collected first and deleted after the loop, since deleting a key during the
    // enumeration would shift the indexes and skip entries.
    std::vector<std::wstring> doomed;
    wchar_t name[1024];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExW overwrites the length with that of the name it found, so it is set back to
        // the buffer's size for each key.
        DWORD length = 1024;
        const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        // The slashes on both sides make the folder's name match as a whole: /ab1/ is found in
        // z:/t/ab1/jre but not in z:/t/ab12/jre.
        if (lower(name).find(leaf) != std::wstring::npos) doomed.push_back(name);
    }
    RegCloseKey(key);
    for (const std::wstring& entry : doomed) RegDeleteTreeW(HKEY_CURRENT_USER, (root + L"\\" + entry).c_str());
}

// The process id keeps test programs that run at the same time apart. Within one program the tag
// alone makes the difference: exit3 in process 4120 gives rktexit34120, and a second use of the
// tag gives the same name.
std::wstring uniqueServiceName(const std::wstring& tag) {
    return L"rkt" + tag + std::to_wstring(GetCurrentProcessId());
}

// An empty result means that the service couldn't be opened or queried, which is different from a
// service that is there but stopped.
std::optional<SERVICE_STATUS> serviceStatus(const std::wstring& name) {
    ScHandle service = openService(name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!service || !QueryServiceStatus(service.get(), &status)) return std::nullopt;
    return status;
}

std::optional<DWORD> serviceState(const std::wstring& name) {
    std::optional<SERVICE_STATUS> status = serviceStatus(name);
    if (!status) return std::nullopt;
    return status->dwCurrentState;
}

bool waitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        // A service that doesn't exist has no state and so equals none; waiting for it runs to the
        // timeout.
        if (serviceState(name) == state) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

std::optional<ServiceConfig> serviceConfig(const std::wstring& name) {
    ScHandle service = openService(name, SERVICE_QUERY_CONFIG);
    if (!service) return std::nullopt;
    DWORD needed = 0;
    // Meant to fail: with no buffer it only reports the bytes needed, which cover the structure
    // and the strings behind it.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed + sizeof(QUERY_SERVICE_CONFIGW));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, DWORD(buffer.size()), &needed)) return std::nullopt;
    ServiceConfig result;
    result.serviceType = config->dwServiceType;
    result.startType = config->dwStartType;
    result.errorControl = config->dwErrorControl;
    // The pointers lead into the buffer above, so the texts are copied into the result before the
    // buffer goes. A null pointer becomes an empty text.
    result.imagePath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    result.displayName = config->lpDisplayName ? config->lpDisplayName : L"";
    result.account = config->lpServiceStartName ? config->lpServiceStartName : L"";
    result.dependencies = storedDependencies(name);

    needed = 0;
    QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
    std::vector<unsigned char> described(needed + sizeof(SERVICE_DESCRIPTIONW));
    auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(described.data());
    // The description is optional: if the query fails or the text is null or empty, the result's
    // description is left as it was and the rest is still returned.
    if (QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, described.data(), DWORD(described.size()),
                             &needed) &&
        description->lpDescription && *description->lpDescription) {
        result.description = description->lpDescription;
    }
    return result;
}

std::vector<DWORD> processesNamed(const std::wstring& exeName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        // Without this failure the empty list would look like proof that no process is left, and
        // waitForNoProcesses would succeed on it.
        ADD_FAILURE() << "CreateToolhelp32Snapshot failed: " << GetLastError();
        return ids;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        std::wstring file = entry.szExeFile;
        // Cuts off a folder if the entry has one, so that only the file name is compared.
        file = file.substr(file.find_last_of(L"\\/") == std::wstring::npos ? 0 : file.find_last_of(L"\\/") + 1);
        if (equalNoCase(file, exeName)) ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

bool waitForNoProcesses(const std::wstring& exeName, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (processesNamed(exeName).empty()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

namespace {

// "2027-01-03 04:05:06.007 " at `at`.
bool isTimestampAt(const std::string& text, size_t at) {
    const char* shape = "dddd-dd-dd dd:dd:dd.ddd ";
    for (size_t i = 0; shape[i]; ++i) {
        if (at + i >= text.size()) return false;
        const char c = text[at + i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
}

}  // namespace

std::string withoutOwnTimestamps(const std::string& text) {
    constexpr size_t kMarker = 5, kTimestamp = 24;  // "---- ", "2027-01-03 04:05:06.007 "
    std::string result;
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(line, kMarker, "---- ") == 0 && isTimestampAt(text, line + kMarker)) {
            result.append(text, line, kMarker);
            result.append(text, line + kMarker + kTimestamp, end - line - kMarker - kTimestamp);
        } else {
            result.append(text, line, end - line);
        }
        line = end;
    }
    return result;
}

// The folder comes from the test process's own environment. The closing backslash is taken off
// because callers add one when they join a file name.
std::wstring serviceTempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring path(buffer, length);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

ServiceLogs serviceLogsOf(const std::wstring& exePath) {
    ServiceLogs logs;
    const std::wstring folder = serviceTempFolder();
    for (const std::wstring& name : logFilesIn(folder)) {
        const std::wstring path = folder + L"\\" + name;
        std::vector<std::wstring> messages = messagesOf(path);
        const std::wstring commandLine = commandLineOf(messages);
        // The folder may hold logs of other launchers. A log without a command line message gives
        // an empty text here and is passed over as well.
        if (!containsNoCase(commandLine, exePath)) continue;
        logs.paths.push_back(path);
        // A child's command line ends with this word, and the service process's doesn't, which
        // sorts the two kinds apart. The paths above take in both, so that the cleanup can delete
        // both.
        if (endsWith(commandLine, L"__osd_restart")) {
            logs.child.push_back(std::move(messages));
        } else {
            logs.serviceProcess.push_back(std::move(messages));
        }
    }
    return logs;
}

bool waitForServiceLog(const std::wstring& exePath, const std::wstring& message, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        // The logs are found and read anew on each pass, because files appear and grow while the
        // service runs. Only the service process's logs are searched, and a message has to match
        // as a whole.
        for (const auto& messages : serviceLogsOf(exePath).serviceProcess) {
            if (std::find(messages.begin(), messages.end(), message) != messages.end()) return true;
        }
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

void removeService(const std::wstring& name) {
    ScHandle service = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service) return;
    SERVICE_STATUS status{};
    // The wait happens only if the stop was accepted. For a service that is already stopped the
    // control call fails, and the deletion follows at once.
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) waitForServiceState(name, SERVICE_STOPPED, 10000);
    // Windows finishes the deletion once the service has stopped and the last handle to it is
    // closed; this function's own handle closes on return.
    DeleteService(service.get());
}

namespace {
constexpr const wchar_t* kPriorityKey = L"SOFTWARE\\kelvara\\runko\\priority";
}

// Type and bytes are the caller's choice, so a test can also store a value that isn't a DWORD. A
// failed write is recorded, and the test goes on.
PriorityValue::PriorityValue(const std::wstring& serviceName, DWORD type, const std::vector<uint8_t>& data)
    : name_(serviceName) {
    const LSTATUS status =
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPriorityKey, name_.c_str(), type, data.data(), DWORD(data.size()));
    EXPECT_EQ(status, ERROR_SUCCESS) << "writing the priority value";
}

// Removes only this service's value and leaves the key, which may hold values for other services.
PriorityValue::~PriorityValue() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPriorityKey, name_.c_str()); }

std::vector<uint8_t> dwordBytes(DWORD value) {
    // Lowest byte first, as Windows stores a DWORD: 0x01020304 becomes 04 03 02 01.
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

ServiceUnderTest::ServiceUnderTest(const std::wstring& name, format::OverlayTables tables,
                                   const std::vector<std::vector<uint8_t>>& includedFiles)
    : name_(name) {
    // Clears away a service of the same name that an earlier, broken-off run may have left, before
    // the new executable is made.
    removeService(name_);
    // The name is set last and so replaces any service name already in the tables; the registered
    // name and name_ agree.
    tables = withConfig(std::move(tables), Key::ServiceName, utf8(name_));
    exe_ = writePackagedExe(where_.folder.path(), exeName(), tables, includedFiles);
}

ServiceUnderTest::~ServiceUnderTest() {
    removeService(name_);
    endProcessesNamed(exeName());
    for (const std::wstring& path : serviceLogsOf(exe_).paths) DeleteFileW(path.c_str());
    // The data folder /install makes for a service under an account of its own.
    const std::wstring dataFolder = L"C:\\ProgramData\\" + name_;
    DeleteFileW((dataFolder + L"\\" + name_ + L"." + name_ + L".service.log").c_str());
    RemoveDirectoryW(dataFolder.c_str());
}

ProcessResult ServiceUnderTest::run(const std::vector<std::wstring>& arguments) const {
    return runLauncher(where_, exe_, arguments);
}

namespace {

bool readJsonString(const std::string& text, size_t& at, std::string& value) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++at >= text.size()) return false;
        if (text[at] == 'u') {
            if (at + 4 >= text.size()) return false;
            value += char(std::stoi(text.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else {
            value += text[at];
        }
    }
    return false;
}

bool readJsonScalar(const std::string& text, size_t& at, JsonValue& value) {
    for (const char* word : {"null", "true", "false"}) {
        if (text.compare(at, strlen(word), word) == 0) {
            value = {word[0] == 'n' ? 'z' : 'b', word};
            at += strlen(word);
            return true;
        }
    }
    const size_t begin = at;
    if (at < text.size() && text[at] == '-') ++at;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == begin) return false;
    value = {'n', text.substr(begin, at - begin)};
    return true;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, JsonValue>>> parseFlatJson(const std::string& text) {
    std::vector<std::pair<std::string, JsonValue>> members;
    size_t at = 0;
    if (text.empty() || text[at++] != '{') return std::nullopt;
    while (at < text.size() && text[at] != '}') {
        if (!members.empty() && text[at++] != ',') return std::nullopt;
        std::string name;
        JsonValue value;
        if (!readJsonString(text, at, name) || at >= text.size() || text[at++] != ':') return std::nullopt;
        if (text[at] == '"') {
            value.kind = 's';
            if (!readJsonString(text, at, value.text)) return std::nullopt;
        } else if (!readJsonScalar(text, at, value)) {
            return std::nullopt;
        }
        members.emplace_back(name, value);
    }
    if (at >= text.size() || text.substr(at) != "}\n") return std::nullopt;
    return members;
}

StatusJson statusJsonOf(const ServiceUnderTest& svc) {
    static const std::map<std::string, std::string> kKinds = {{"service", "s"},
                                                              {"state", "s"},
                                                              {"exitCode", "n"},
                                                              {"servicePid", "nz"},
                                                              {"pid", "nz"},
                                                              {"uptimeSeconds", "nz"},
                                                              {"restarts", "nz"},
                                                              {"watchdogRestarts", "nz"},
                                                              {"workingSetBytes", "nz"},
                                                              {"committedBytes", "nz"},
                                                              {"health", "sz"},
                                                              {"healthChecked", "sz"},
                                                              {"lastExitCode", "nz"},
                                                              {"lastEnding", "sz"}};
    const ProcessResult r = svc.run({L"/status", L"--json", svc.name()});
    StatusJson status;
    status.exitCode = r.exitCode;
    status.text = withUnixLineEnds(r.stdoutBytes);
    const auto members = parseFlatJson(status.text);
    EXPECT_TRUE(members) << status.text;
    if (!members) return status;
    for (const auto& [name, value] : *members) status.members[name] = value;
    for (const auto& [name, kinds] : kKinds) {
        const auto found = status.members.find(name);
        EXPECT_NE(found, status.members.end()) << name << " in " << status.text;
        if (found != status.members.end()) {
            EXPECT_NE(kinds.find(found->second.kind), std::string::npos) << name << " in " << status.text;
        } else {
            status.members[name] = {};
        }
    }
    EXPECT_EQ(status.members.size(), kKinds.size()) << status.text;
    EXPECT_EQ(status["exitCode"], std::to_string(r.exitCode)) << status.text;
    EXPECT_EQ(status["service"], utf8(svc.name()));
    return status;
}

}  // namespace runko::test
