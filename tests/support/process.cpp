/*
 * Runs a Windows program for a test and gathers its exit code, output, message boxes and leftover
 * processes. The child is created suspended, put into a job and resumed only when threads are
 * ready to feed its input, drain its output and close its message boxes. One deadline covers the
 * child's run and the wait for output from processes it leaves behind; after that the job is
 * ended, so the threads can be joined. The environment, quoting and UTF-8 helpers prepare the call
 * or print its result.
 */
#include <windows.h>

#include "support/process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/spawn.h"

namespace runko::test {
namespace {

// Owns one handle and closes it once: the move operations empty their source, and declaring them
// rules out copies. INVALID_HANDLE_VALUE is stored as null, so a single test covers both failure
// values.
struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : value(other.value) { other.value = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            value = other.value;
            other.value = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (value) CloseHandle(value);
        value = nullptr;
    }
};

bool sameName(const std::wstring& a, const std::wstring& b) {
    // The ordinal comparison ignores case without regard to the user's language, as Windows does
    // for variable names.
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The name of an environment string: up to the first "=" after its first
// character (the drive entries "=C:=C:\dir" begin with one).
std::wstring variableName(const std::wstring& entry) {
    // Searching from index 1 gives "=C:" for "=C:=C:\dir". An entry without a later "=" is its own
    // name, since substr then takes the rest of the string.
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

std::vector<std::wstring> callerEnvironment() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    // The strings lie one behind another, each with its own zero; an empty string ends the block.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
    return entries;
}

// Pipe with the child's end inheritable and ours not.
struct Pipe {
    Handle read;
    Handle write;
};

Pipe makePipe(bool childReads, DWORD size) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    Pipe pipe;
    // On failure both handles stay null.
    if (!CreatePipe(&r, &w, &inherit, size)) return pipe;
    pipe.read.value = r;
    pipe.write.value = w;
    // Both ends are created inheritable, so ours has to be taken back. If the child inherited the
    // write end of its own input, it would never see that input end.
    SetHandleInformation(childReads ? w : r, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void drain(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// The ids of the processes in the job: the child and everything it started.
std::vector<DWORD> jobProcessIds(HANDLE job, DWORD mainId) {
    // The Windows structure declares room for one id; the 255 behind it make 256, which the loop
    // reads as one array.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[255];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 256;
    // The main process is entered first, so it is found even when the query fails. It may appear
    // twice, which does not matter to a lookup.
    std::vector<DWORD> result{mainId};
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
        const ULONG_PTR* list = ids.list.ProcessIdList;
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) result.push_back(DWORD(list[i]));
    }
    return result;
}

std::wstring windowText(HWND window) {
    // One character more than the length, for the terminating zero; the second resize cuts the
    // text to what was really copied.
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

bool isMessageBox(HWND window) {
    // #32770 is the class Windows gives its dialog boxes. A longer class name is cut to 15
    // characters and so does not match.
    wchar_t className[16] = {};
    return GetClassNameW(window, className, 16) > 0 && std::wstring(className) == L"#32770";
}

// Finds the message boxes of a process tree, records each once and closes it
// with OK. A box is read only once visible: by then its texts are set.
class BoxWatcher {
public:
    BoxWatcher(HANDLE job, DWORD mainId) : job_(job), mainId_(mainId), thread_([this] { loop(); }) {}
    ~BoxWatcher() { stop(); }
    // May be called repeatedly: runProcess calls it before reading the result, and the destructor
    // calls it again. The thread ends after its current scan and a pause of 20 ms.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<MessageBoxSeen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void loop() {
        while (!stopping_) {
            scan();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void scan() {
        ids_ = jobProcessIds(job_, mainId_);
        // Windows reuses window handles, so closed windows are forgotten here; otherwise a later
        // box with the same handle value would be passed over.
        for (auto it = handled_.begin(); it != handled_.end();) it = IsWindow(*it) ? std::next(it) : handled_.erase(it);
        // EnumWindows takes a plain function, so the object travels through the LPARAM. It calls
        // back on this thread before it returns, so ids_ stays the same throughout one scan.
        EnumWindows(
            [](HWND window, LPARAM self) -> BOOL {
                reinterpret_cast<BoxWatcher*>(self)->consider(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
    }

    void consider(HWND window) {
        if (handled_.count(window) || !isMessageBox(window) || !IsWindowVisible(window)) return;
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Boxes of other processes are left alone, since tests running in parallel may be waiting
        // for theirs.
        if (std::find(ids_.begin(), ids_.end(), owner) == ids_.end()) return;
        MessageBoxSeen box;
        box.processId = owner;
        box.caption = windowText(window);
        // The message is read from the control with id 0xFFFF; without such a control the text
        // stays empty.
        if (HWND text = GetDlgItem(window, 0xFFFF)) box.text = windowText(text);
        // The box can still be open at the next scan, so it is marked as handled before it is
        // asked to close.
        handled_.insert(window);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(std::move(box));
        }
        // Posting does not wait for an answer, so a program that hangs cannot hold up the watcher.
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    }

    HANDLE job_;
    DWORD mainId_;
    std::atomic<bool> stopping_{false};
    // ids_ and handled_ belong to the watcher thread alone; only seen_ is shared and needs the
    // mutex.
    std::vector<DWORD> ids_;
    std::set<HWND> handled_;
    std::mutex mutex_;
    std::vector<MessageBoxSeen> seen_;
    // Must stay the last member: the thread starts during construction and uses all the members
    // above, which are initialized in the order of declaration.
    std::thread thread_;
};

DWORD activeProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    // A null job must not reach the query, which would then report on the job of the calling
    // process. Without a job or an answer the count is 0.
    if (!job ||
        !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

Handle makeKillOnCloseJob() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.value) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle to the job ends every process in it, so children also go when the
    // test program itself dies.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

bool writeAll(HANDLE pipe, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        // A write may take only part of the text, so the loop goes on from what was accepted. It
        // fails once the reading end is gone.
        if (!WriteFile(pipe, text.data() + done, DWORD(text.size() - done), &wrote, nullptr)) return false;
        done += wrote;
    }
    return true;
}

}  // namespace

std::wstring environmentBlock(const ProcessOptions& options) {
    // Names to be set are dropped from the caller's entries too, or both would be in the block.
    // With Path=a inherited and PATH set to b, only PATH=b remains. A name both removed and set
    // ends up set.
    auto dropped = [&](const std::wstring& name) {
        for (const std::wstring& removed : options.removeEnvironment)
            if (sameName(name, removed)) return true;
        for (const auto& set : options.setEnvironment)
            if (sameName(name, set.first)) return true;
        return false;
    };
    std::vector<std::wstring> entries;
    for (std::wstring& entry : callerEnvironment())
        if (!dropped(variableName(entry))) entries.push_back(std::move(entry));
    for (const auto& set : options.setEnvironment) entries.push_back(set.first + L"=" + set.second);
    // Windows expects the block sorted by name, case-insensitively.
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring na = variableName(a), nb = variableName(b);
        return CompareStringOrdinal(na.c_str(), int(na.size()), nb.c_str(), int(nb.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        // Each entry ends with a zero, and one more ends the block. They are appended as
        // characters, because an appended string literal would stop at its zero.
        block += L'\0';
    }
    block += L'\0';
    return block;
}

std::wstring quoteArgument(const std::wstring& argument) {
    // An empty argument is quoted as well, since without the quotes it would vanish from the
    // command line.
    if (!argument.empty() && argument.find_first_of(L" \t") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

ProcessResult runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         const ProcessOptions& options) {
    // The program is quoted too, because CreateProcessW gets no separate program name and takes it
    // from the start of the line.
    std::wstring commandLine = quoteArgument(program);
    for (const std::wstring& argument : arguments) commandLine += L" " + quoteArgument(argument);
    return runProcess(commandLine, options);
}

ProcessResult runProcess(const std::wstring& commandLine, const ProcessOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    auto remainingMs = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Held at 0 once the deadline has passed: a negative number converted to DWORD would be a
        // wait of weeks.
        return DWORD(left > 0 ? left : 0);
    };

    ProcessResult result;
    Pipe input = makePipe(true, 0);
    Pipe output = makePipe(false, 0);
    Pipe error = makePipe(false, 0);
    Handle job = makeKillOnCloseJob();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read.value;
    startup.hStdOutput = output.write.value;
    startup.hStdError = error.write.value;

    std::wstring environment = environmentBlock(options);
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring mutableLine = commandLine;
    PROCESS_INFORMATION info{};
    // Suspended, so that the child runs no code before it is in the job; a process it started
    // earlier would stay outside.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW;
    const bool created = platform::createRetryingLostStarts([&] {
        return CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                              options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
                              &info) != FALSE;
    });
    if (!created) {
        result.startError = GetLastError();
        return result;
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    result.started = true;
    result.processId = info.dwProcessId;
    if (job.value) AssignProcessToJobObject(job.value, process.value);

    // Only the child holds its ends now; our reads see the end of a stream
    // once the child (and whatever inherited them) has gone.
    input.read.reset();
    output.write.reset();
    error.write.reset();

    // A child that reads nothing must not block the runner: the input is
    // written by a thread, which ends when the child's end is gone.
    std::thread inWriter([&] {
        writeAll(input.write.value, options.stdinText);
        // Closing our end lets the child see the end of its input.
        input.write.reset();
    });
    // A std::thread cannot be joined with a time limit, so this count shows whether both streams
    // have ended.
    std::atomic<int> readersDone{0};
    std::thread outReader([&] {
        drain(output.read.value, result.stdoutBytes);
        ++readersDone;
    });
    std::thread errReader([&] {
        drain(error.read.value, result.stderrBytes);
        ++readersDone;
    });
    BoxWatcher watcher(job.value, info.dwProcessId);
    ResumeThread(thread.value);
    // Runs on this thread while the deadline goes on; time spent here is lost to the wait below.
    if (options.whileRunning) options.whileRunning(process.value);

    if (WaitForSingleObject(process.value, remainingMs()) != WAIT_OBJECT_0) {
        result.timedOut = true;
        if (job.value) TerminateJobObject(job.value, 1);
        // Also ends the child when there is no job. Ending is not immediate, so the wait that
        // follows lets GetExitCodeProcess return the final code.
        TerminateProcess(process.value, 1);
        WaitForSingleObject(process.value, 5000);
    }
    // From here on no message box is recorded or closed, also none of processes that outlive the
    // child.
    watcher.stop();
    result.messageBoxes = watcher.seen();
    GetExitCodeProcess(process.value, &result.exitCode);

    // Processes the child left behind may still hold the output pipes: they
    // get the rest of the time, then the job ends them.
    while (readersDone < 2 && remainingMs() > 0) Sleep(5);
    // Then what the child left running goes (closing the job would end it
    // too), which also releases a writer blocked on a pipe nobody reads.
    result.leftProcessesBehind = !result.timedOut && activeProcesses(job.value) > 0;
    // The count above has to come first, as the job is empty afterwards. The threads write into
    // result and use the pipes of this function, so all three are joined before it returns.
    if (job.value) TerminateJobObject(job.value, 1);
    outReader.join();
    errReader.join();
    inWriter.join();
    return result;
}

bool hasDisplay() {
    wchar_t value[64] = {};
    // A value longer than the buffer gives the size it needs, so it counts as set; a missing or an
    // empty variable gives 0.
    return GetEnvironmentVariableW(L"DISPLAY", value, 64) > 0;
}

std::string utf8(const std::wstring& text) {
    // The conversion treats a length of 0 as an error. Otherwise the first call measures and the
    // second converts, and with an explicit length no terminating zero is added: one "ä" becomes
    // the two bytes C3 A4.
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

std::ostream& operator<<(std::ostream& out, const MessageBoxSeen& box) {
    return out << "message box of process " << box.processId << " [" << utf8(box.caption) << "]: \"" << utf8(box.text)
               << "\"";
}

std::ostream& operator<<(std::ostream& out, const ProcessResult& result) {
    // Nothing else is worth printing for a process that did not start, so the error code stands
    // alone.
    if (!result.started) return out << "\n  process not started, error " << result.startError;
    out << "\n  exit code " << result.exitCode << (result.timedOut ? " (killed after the timeout)" : "");
    if (result.leftProcessesBehind) out << "\n  left processes running, which were ended";
    out << "\n  stdout: \"" << result.stdoutBytes << "\"";
    out << "\n  stderr: \"" << result.stderrBytes << "\"";
    if (result.messageBoxes.empty()) out << "\n  no message box";
    for (const MessageBoxSeen& box : result.messageBoxes) out << "\n  " << box;
    return out;
}

bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. With 250 ms it is tested at about 0, 100, 200 and 300 ms, and only then given
    // up.
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(100);
    }
    return true;
}

}  // namespace runko::test
