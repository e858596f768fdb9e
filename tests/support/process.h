// Running a program as a child process the way a user or the service control
// manager would, and seeing everything it does: exit code, standard output and
// error, and every message box it or its children show (read, then closed with
// OK, so a test never hangs on a dialog).
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace runko::test {

struct ProcessOptions {
    // Variables added to (or replacing those of) the child's environment block.
    std::map<std::wstring, std::wstring> setEnvironment;
    // Variables left out of the child's environment block (names are
    // case-insensitive, as on Windows).
    std::vector<std::wstring> removeEnvironment;
    // The child's current directory; empty: the caller's.
    std::wstring workingDirectory;
    // Written to the child's standard input, which is then closed.
    std::string stdinText;
    DWORD timeoutMs = 60000;
    // Called with the child's process handle once it runs, on the caller's
    // thread, while its output is read; the wait for its end follows.
    std::function<void(HANDLE process)> whileRunning;
};

struct MessageBoxSeen {
    DWORD processId = 0;
    std::wstring caption;
    std::wstring text;
};

struct ProcessResult {
    bool started = false;
    DWORD startError = 0;  // GetLastError() of CreateProcessW when not started
    DWORD processId = 0;
    DWORD exitCode = 0;
    bool timedOut = false;  // the process (tree) was killed after the timeout
    // Processes it started were still running when it had ended and its
    // output was read (or the time was up); they were ended.
    bool leftProcessesBehind = false;
    std::string stdoutBytes;
    std::string stderrBytes;
    std::vector<MessageBoxSeen> messageBoxes;
};

// Starts the command line (program and arguments already quoted) and waits for
// it. Standard input, output and error are pipes. The child and its children
// run in a job: a watcher closes their message boxes with OK, and on timeout
// the whole tree is killed.
ProcessResult runProcess(const std::wstring& commandLine, const ProcessOptions& options = {});
// The same with the program and its arguments quoted by quoteArgument.
ProcessResult runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         const ProcessOptions& options = {});

// Quotes an argument so that the usual Windows command-line rules (and the
// launcher's own splitting, which has no backslash escapes) give it back
// unchanged: in double quotes when it is empty or holds a blank or a tab.
std::wstring quoteArgument(const std::wstring& argument);

// The child's environment block for the options: the caller's environment
// with the removals and additions, as NUL-separated "name=value" strings with
// a final NUL. Exposed for the harness's own tests.
std::wstring environmentBlock(const ProcessOptions& options);

// A readable account of a result, for assertion messages.
std::ostream& operator<<(std::ostream& out, const ProcessResult& result);
std::ostream& operator<<(std::ostream& out, const MessageBoxSeen& box);

// Whether this process can show windows: Wine takes the X display from the
// Unix environment only (DISPLAY, which also shows in the Windows one), so
// only tests registered with a display see message boxes at all. Without one,
// MessageBoxW fails at once and a watcher has nothing to find.
bool hasDisplay();

// Polls the condition every 100 ms until it holds (true) or the time is up
// (false).
bool waitFor(const std::function<bool()>& condition, DWORD timeoutMs);

// UTF-16 to UTF-8 and back, for messages and file contents in tests.
std::string utf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

}  // namespace runko::test
