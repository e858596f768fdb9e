// Single instance end to end: packaged launchers that run the stand-in JVM,
// started as real processes. A first instance stays in the stand-in's main
// until it reads the stop line; the tests start further instances beside it
// and watch exit codes, the log, the window of the first instance and the
// -D options each instance handed to its JVM.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int32_t kKeyMainClass = format::keyNumber(Key::MainClass);
constexpr int32_t kKeyVmParameters = format::keyNumber(Key::VmParameters);
constexpr int32_t kKeySearchSequence = format::keyNumber(Key::SearchSequence);
constexpr int32_t kKeyMachineScope = format::keyNumber(Key::InstanceScopeMachine);
constexpr int32_t kKeySessionScope = format::keyNumber(Key::InstanceScopeSession);
constexpr int32_t kKeySingleInstance = format::keyNumber(Key::SingleInstance);
constexpr int32_t kKeyActivate = format::keyNumber(Key::ActivateRunningInstance);
constexpr const wchar_t* kRecordKey = L"SOFTWARE\\kelvara\\runko\\pids\\";
constexpr const wchar_t* kVersionCacheKey = L"SOFTWARE\\kelvara\\runko\\jvms2";
constexpr DWORD kWaitMs = 30000;

std::wstring lowerCase(std::wstring text) {
    CharLowerBuffW(text.data(), DWORD(text.size()));
    return text;
}

bool copyStandIn(const std::wstring& name, const std::wstring& target) {
    return CopyFileW((binDirectory() + L"standins\\" + name).c_str(), target.c_str(), FALSE) != 0;
}

// The version cache entries the launcher wrote for runtimes below a folder.
void forgetRuntimesBelow(const std::wstring& folder) {
    std::wstring fragment = lowerCase(folder);
    for (wchar_t& c : fragment) {
        if (c == L'\\') c = L'/';
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kVersionCacheKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<std::wstring> doomed;
    wchar_t name[2048];
    for (DWORD i = 0;; ++i) {
        DWORD length = 2048;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (lowerCase(name).find(fragment) != std::wstring::npos) doomed.push_back(name);
    }
    for (const std::wstring& subkey : doomed) RegDeleteTreeW(key, subkey.c_str());
    RegCloseKey(key);
}

std::string currentUserSid() {
    HANDLE token = nullptr;
    std::string result;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return result;
    alignas(TOKEN_USER) unsigned char buffer[1024];
    DWORD length = 0;
    char* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

// The lower-cased full path with backslashes and blanks as "_": how the
// instance name shows the executable.
std::string pathInName(const std::wstring& exe) {
    std::string text = utf8(lowerCase(longPath(exe)));
    for (char& c : text) {
        if (c == '\\' || c == ' ') c = '_';
    }
    return text;
}

std::vector<std::string> transcriptLines(const std::wstring& path) {
    std::vector<std::string> lines;
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes) return lines;
    std::string line;
    for (uint8_t byte : *bytes) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(byte);
        }
    }
    return lines;
}

bool hasTranscriptLine(const std::wstring& path, const std::string& fragment) {
    for (const std::string& line : transcriptLines(path)) {
        if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
}

// Polls the transcript until a line holds the fragment; gives up early once
// the writing process has ended.
bool waitForTranscriptLine(const std::wstring& path, const std::string& fragment, HANDLE writer,
                           DWORD timeoutMs = kWaitMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const bool writerEnded = writer && WaitForSingleObject(writer, 0) == WAIT_OBJECT_0;
        if (hasTranscriptLine(path, fragment)) return true;
        if (writerEnded || GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
}

// The value the JVM received for -Drunko.semaphoreName; none without one.
std::optional<std::string> semaphoreOption(const std::wstring& transcript) {
    const std::string marker = "=-Drunko.semaphoreName=";
    for (const std::string& line : transcriptLines(transcript)) {
        if (line.rfind("option[", 0) != 0) continue;
        const size_t at = line.find(marker);
        if (at != std::string::npos) return line.substr(at + marker.size());
    }
    return std::nullopt;
}

// A packaged launcher with a stand-in runtime. The JVM options name the
// transcript through the variable RKO_TRANSCRIPT, so every instance of the
// same executable can keep its own.
class InstanceSetup {
public:
    // With exePathLength the executable goes into nested folders so that its
    // full path has that many characters.
    explicit InstanceSetup(const std::vector<format::ConfigEntry>& config, size_t exePathLength = 0) {
        const std::wstring home = where_.folder.subfolder(L"rt");
        where_.folder.subfolder(L"rt\\bin\\server");
        EXPECT_TRUE(copyStandIn(L"java.exe", home + L"\\bin\\java.exe"));
        EXPECT_TRUE(copyStandIn(L"java.exe", home + L"\\bin\\javaw.exe"));
        EXPECT_TRUE(copyStandIn(L"jvm.dll", home + L"\\bin\\server\\jvm.dll"));
        EXPECT_TRUE(
            writeTextFile(home + L"\\bin\\java.exe.cfg", "exit=0\n---\nopenjdk version \"17.0.2\" 2022-01-18\r\n"));

        format::OverlayTables tables = defaultTables();
        tables = withConfig(tables, kKeySearchSequence, "A" + utf8(home));
        tables = withConfig(tables, kKeyMainClass, "test.Main");
        tables = withConfig(tables, kKeyVmParameters,
                            "\"-Drunko.test.transcript=${RKO_TRANSCRIPT}\" -Drunko.test.main=${RKO_MAIN}");
        for (const format::ConfigEntry& entry : config) tables = withConfig(tables, entry.key, entry.value);
        exe_ = writePackagedExe(exeFolder(exePathLength), kExeName, tables);
        runtimeHome_ = home;
    }
    ~InstanceSetup() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, lowerCase(longPath(exe_)).c_str());
            RegCloseKey(key);
        }
        forgetRuntimesBelow(runtimeHome_);
    }
    InstanceSetup(const InstanceSetup&) = delete;
    InstanceSetup& operator=(const InstanceSetup&) = delete;

    const LauncherFolder& where() const { return where_; }
    const std::wstring& exe() const { return exe_; }
    std::wstring transcript(const std::wstring& name) const { return where_.folder.file(name + L".txt"); }

    ProcessOptions options(const std::wstring& transcriptName, const std::wstring& main, bool log) const {
        ProcessOptions options = launcherOptions(where_);
        options.setEnvironment[L"RKO_TRANSCRIPT"] = transcript(transcriptName);
        options.setEnvironment[L"RKO_MAIN"] = main;
        if (log) {
            options.setEnvironment[L"RUNKO_LOG"] = L"yes";
            options.removeEnvironment.clear();
        }
        return options;
    }

private:
    static constexpr const wchar_t* kExeName = L"instance test.exe";

    std::wstring exeFolder(size_t exePathLength) const {
        const std::wstring root = where_.folder.path();
        const size_t fixed = root.size() + 2 + std::wstring(kExeName).size();  // two backslashes
        if (exePathLength <= fixed) return root;
        std::wstring nested;
        while (fixed + nested.size() + 40 < exePathLength) {
            nested += L"installation level " + std::to_wstring(nested.size()) + L"\\";
        }
        nested += std::wstring(exePathLength - fixed - nested.size(), L'x');
        return where_.folder.subfolder(nested);
    }

    LauncherFolder where_;
    std::wstring exe_;
    std::wstring runtimeHome_;
};

// A launcher started with "/run" that keeps running beside the test: its
// standard input stays open until stop() sends the stop line.
class RunningInstance {
public:
    RunningInstance(const InstanceSetup& setup, const std::wstring& transcriptName, const std::wstring& main)
        : transcript_(setup.transcript(transcriptName)) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE inputRead = nullptr;
        if (!CreatePipe(&inputRead, &input_, &inherit, 0)) return;
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul =
            CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
        std::wstring environment = environmentBlock(setup.options(transcriptName, main, false));
        std::wstring commandLine = quoteArgument(setup.exe()) + L" /run";
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &startup,
                           &info)) {
            process_ = info.hProcess;
            processId_ = info.dwProcessId;
            CloseHandle(info.hThread);
        }
        CloseHandle(inputRead);
        CloseHandle(nul);
    }
    ~RunningInstance() {
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            stop();
            if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        }
        if (input_) CloseHandle(input_);
        if (process_) CloseHandle(process_);
    }
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD processId() const { return processId_; }
    const std::wstring& transcript() const { return transcript_; }
    // Waits for a transcript line of this instance's JVM; false when the
    // instance ended or the time ran out before it came.
    ::testing::AssertionResult wrote(const std::string& fragment, DWORD timeoutMs = kWaitMs) const {
        if (waitForTranscriptLine(transcript_, fragment, process_, timeoutMs)) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "no transcript line with \"" << fragment << "\"";
        DWORD code = 0;
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code)) {
            failure << "; the instance ended with exit code " << code;
        }
        return failure;
    }
    // Once the stand-in JVM runs the launcher class's main.
    ::testing::AssertionResult reachedMain() const { return wrote("main behaviour="); }

    void stop() {
        DWORD written = 0;
        if (input_) WriteFile(input_, "0\n", 2, &written, nullptr);
    }
    // Sends the stop line and waits; the exit code, or none after the timeout.
    std::optional<DWORD> stopAndWait() {
        stop();
        if (!process_ || WaitForSingleObject(process_, kWaitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    std::wstring transcript_;
    HANDLE input_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

struct TimedResult {
    ProcessResult result;
    std::chrono::milliseconds elapsed;
};

TimedResult runSecondInstance(const InstanceSetup& setup) {
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = runProgram(setup.exe(), {L"/run"}, setup.options(L"second", L"returns", true));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return {std::move(result), elapsed};
}

std::wstring onlyLog(const LauncherFolder& where) {
    const std::vector<std::wstring> logs = logFilesIn(where.temp);
    if (logs.size() != 1) {
        ADD_FAILURE() << logs.size() << " log files, expected 1";
        return L"";
    }
    return readUtf8File(where.temp + L"\\" + logs.front()).value_or(L"");
}

// --- single-instance mode ---

struct ScopeCase {
    const char* name;
    std::vector<format::ConfigEntry> scopeKeys;
};
void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.name; }

class SingleInstance : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(SingleInstance, SecondStartEndsAtOnceWithZeroAndNamesTheFirst) {
    std::vector<format::ConfigEntry> config = GetParam().scopeKeys;
    config.push_back({kKeySingleInstance, "1"});
    InstanceSetup setup(config);
    RunningInstance first(setup, L"first", L"waitstop");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachedMain());

    const TimedResult second = runSecondInstance(setup);
    EXPECT_EQ(second.result.exitCode, 0u) << second.result;
    // The first instance's record is there: no waiting for it.
    EXPECT_LT(second.elapsed.count(), 4000);
    const std::wstring log = onlyLog(setup.where());
    EXPECT_THAT(utf8(log), HasSubstr("] single instance mode"));
    EXPECT_THAT(utf8(log), HasSubstr("] other pid " + std::to_string(first.processId()) + "\r\n"));
    EXPECT_THAT(utf8(log), HasSubstr("] exiting"));
    EXPECT_THAT(utf8(log), Not(HasSubstr("found window")));      // key 10008 not set
    EXPECT_THAT(utf8(log), Not(HasSubstr("Testing location")));  // no JVM search
    EXPECT_FALSE(pathExists(setup.transcript(L"second")));

    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Scopes, SingleInstance,
                         ::testing::Values(ScopeCase{"user", {}}, ScopeCase{"session", {{kKeySessionScope, "1"}}},
                                           ScopeCase{"machine", {{kKeyMachineScope, "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SingleInstanceName, FirstInstanceTakesTheUserScopedNameAndRecordsItsProcessId) {
    InstanceSetup setup({{kKeySingleInstance, "1"}});
    RunningInstance first(setup, L"first", L"waitstop");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachedMain());
    EXPECT_EQ(semaphoreOption(first.transcript()), "Global\\" + currentUserSid() + pathInName(setup.exe()));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD recorded = 0;
    DWORD size = sizeof recorded;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, lowerCase(longPath(setup.exe())).c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(&recorded), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(recorded, first.processId());
    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
}

TEST(SingleInstanceName, DeeplyNestedExecutableIsStillDetected) {
    // A path within MAX_PATH, but with the user's SID in front the name is
    // longer than the system accepts for a kernel object.
    InstanceSetup setup({{kKeySingleInstance, "1"}}, MAX_PATH - 10);
    ASSERT_EQ(longPath(setup.exe()).size(), size_t(MAX_PATH - 10));
    ASSERT_GT(pathInName(setup.exe()).size() + currentUserSid().size() + 7, size_t(MAX_PATH));
    RunningInstance first(setup, L"first", L"waitstop");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachedMain());
    const std::optional<std::string> name = semaphoreOption(first.transcript());
    ASSERT_TRUE(name);
    EXPECT_LT(name->size(), size_t(MAX_PATH));
    EXPECT_EQ(name->rfind("Global\\" + currentUserSid(), 0), 0u);

    const TimedResult second = runSecondInstance(setup);
    EXPECT_EQ(second.result.exitCode, 0u) << second.result;
    EXPECT_THAT(utf8(onlyLog(setup.where())), HasSubstr("] other pid " + std::to_string(first.processId()) + "\r\n"));
    EXPECT_FALSE(pathExists(setup.transcript(L"second")));
    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
}

// --- activation ---

struct WindowOf {
    DWORD processId;
    HWND window;
};

HWND standInWindowOf(DWORD processId) {
    WindowOf search = {processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<WindowOf*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (owner == s.processId && std::wstring(className) == L"RunkoStandInWindow") {
                s.window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// The stand-in's window of a first instance, once the instance shows it.
void findShownWindow(const RunningInstance& first, HWND& window) {
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wrote("window created"));
    window = standInWindowOf(first.processId());
    ASSERT_NE(window, nullptr);
}

// How often the stand-in's window recorded its activation. The window's own
// record, not GetForegroundWindow: the desktop is shared with tests that run
// in parallel, so by the time of a check the foreground may already belong to
// another test's window.
long activationsOf(const RunningInstance& instance) {
    const std::vector<std::string> lines = transcriptLines(instance.transcript());
    return long(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("window activated") != std::string::npos;
    }));
}

bool activatedAgain(const RunningInstance& instance, long before) {
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (activationsOf(instance) == before && GetTickCount64() < deadline) Sleep(50);
    return activationsOf(instance) > before;
}

// A window of the test's own, shown and made the foreground on a thread that
// pumps its messages (activation changes are sent to the owning thread).
class OwnForegroundWindow {
public:
    OwnForegroundWindow() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
        WaitForSingleObject(ready_, 10000);
    }
    ~OwnForegroundWindow() {
        if (threadId_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        CloseHandle(ready_);
    }
    OwnForegroundWindow(const OwnForegroundWindow&) = delete;
    OwnForegroundWindow& operator=(const OwnForegroundWindow&) = delete;

private:
    void run() {
        window_ = CreateWindowExW(0, L"STATIC", L"runko test foreground", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                  200, nullptr, nullptr, nullptr, nullptr);
        if (window_) SetForegroundWindow(window_);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
        threadId_ = GetCurrentThreadId();
        SetEvent(ready_);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (window_) DestroyWindow(window_);
    }

    HANDLE ready_ = nullptr;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

TEST(SingleInstanceActivation, SecondStartRestoresAndRaisesTheMinimisedWindow) {
    ASSERT_TRUE(hasDisplay()) << "the end-to-end tests run with the private display";
    InstanceSetup setup({{kKeySingleInstance, "1"}, {kKeyActivate, "1"}});
    RunningInstance first(setup, L"first", L"window:minimized");
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(findShownWindow(first, window));
    ASSERT_TRUE(IsIconic(window));
    const long activationsBefore = activationsOf(first);

    const TimedResult second = runSecondInstance(setup);
    EXPECT_EQ(second.result.exitCode, 0u) << second.result;
    const std::string log = utf8(onlyLog(setup.where()));
    char windowText[32];
    snprintf(windowText, sizeof windowText, "%016llX",
             static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)));
    EXPECT_THAT(log, HasSubstr("] other pid " + std::to_string(first.processId()) + "\r\n"));
    for (const std::string& line : {"] found window " + std::string(windowText), std::string("] restore"),
                                    std::string("] foreground"), std::string("] popup"), std::string("] done")}) {
        EXPECT_THAT(log, HasSubstr(line));
    }

    EXPECT_TRUE(first.wrote("window restored", 5000));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(activatedAgain(first, activationsBefore)) << "the second start did not activate the window";
    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
}

// A window that is shown but behind another is brought to the front (no
// restore is needed, so only the foreground call can activate it).
TEST(SingleInstanceActivation, SecondStartBringsAWindowBehindAnotherToTheFront) {
    ASSERT_TRUE(hasDisplay()) << "the end-to-end tests run with the private display";
    InstanceSetup setup({{kKeySingleInstance, "1"}, {kKeyActivate, "1"}});
    RunningInstance first(setup, L"first", L"window");
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(findShownWindow(first, window));
    OwnForegroundWindow other;
    ASSERT_NE(GetForegroundWindow(), window) << "the stand-in's window is still in front";
    const long activationsBefore = activationsOf(first);

    const TimedResult second = runSecondInstance(setup);
    EXPECT_EQ(second.result.exitCode, 0u) << second.result;
    const std::string log = utf8(onlyLog(setup.where()));
    EXPECT_THAT(log, Not(HasSubstr("] restore")));
    EXPECT_EQ(occurrences(log, "] found window "), 1u) << "only the visible window, not the process's hidden ones";
    EXPECT_TRUE(activatedAgain(first, activationsBefore)) << "the second start did not activate the window";
    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
}

// --- numbered mode ---

TEST(NumberedInstances, EachTakesTheFirstFreeNumber) {
    InstanceSetup setup({});
    const std::string base = "Global\\" + currentUserSid() + pathInName(setup.exe());

    RunningInstance first(setup, L"first", L"waitstop");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.reachedMain());
    EXPECT_EQ(semaphoreOption(first.transcript()), base + "0");

    RunningInstance second(setup, L"second", L"waitstop");
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.reachedMain());
    EXPECT_EQ(semaphoreOption(second.transcript()), base + "1");

    EXPECT_EQ(first.stopAndWait(), std::optional<DWORD>(0));
    RunningInstance third(setup, L"third", L"waitstop");
    ASSERT_TRUE(third.started());
    ASSERT_TRUE(third.reachedMain());
    EXPECT_EQ(semaphoreOption(third.transcript()), base + "0");

    EXPECT_EQ(second.stopAndWait(), std::optional<DWORD>(0));
    EXPECT_EQ(third.stopAndWait(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace runko::test
