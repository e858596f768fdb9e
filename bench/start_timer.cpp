// start_timer [--runs N] [--warmup N]
// Times process starts: a packaged runko.exe with /? (overlay read, message
// tables, locale, usage line) against empty_console.exe, both from the bin
// folder this program lives in. The two are started in turn, so a drift of
// the machine touches both alike. Each start is CreateProcessW until the
// process has ended; output goes to NUL. Prints the median of each and their
// ratio.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/test_paths.h"

namespace {

using runko::test::binDirectory;

struct Options {
    int runs = 51;
    int warmup = 3;
};

bool parseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if ((arg == L"--runs" || arg == L"--warmup") && i + 1 < argc) {
            const int value = _wtoi(argv[++i]);
            if (value < (arg == L"--runs" ? 1 : 0)) return false;
            (arg == L"--runs" ? options.runs : options.warmup) = value;
        } else {
            return false;
        }
    }
    return true;
}

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// One start: returns the milliseconds from CreateProcessW to the end of the
// process, or a negative value when it could not start or did not end with 0.
double timeOneStart(const std::wstring& commandLine, HANDLE nul) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION info{};
    const double start = nowMs();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
        return -1;
    WaitForSingleObject(info.hProcess, INFINITE);
    const double elapsed = nowMs() - start;
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code == 0 ? elapsed : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: start_timer [--runs N] [--warmup N]\n");
        return 2;
    }
    // The log stays off, as in normal use.
    SetEnvironmentVariableW(L"RUNKO_LOG", nullptr);
    SetEnvironmentVariableW(L"OSTRAND_LOG", nullptr);

    runko::test::TempFolder folder;
    const std::wstring packaged =
        runko::test::writePackagedExe(folder.path(), L"runkobench.exe", runko::test::defaultTables());
    if (!runko::test::pathExists(packaged)) {
        std::fprintf(stderr, "start_timer: cannot write a packaged runko.exe from %s\n",
                     narrow(runko::test::runkoExe()).c_str());
        return 1;
    }
    struct Subject {
        std::string label;
        std::wstring commandLine;
        std::vector<double> times;
    };
    std::vector<Subject> subjects = {
        {"empty_console.exe", L"\"" + binDirectory() + L"empty_console.exe\"", {}},
        {"runko.exe /?", L"\"" + packaged + L"\" /?", {}},
    };

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    for (int round = 0; round < options.warmup + options.runs; ++round) {
        for (Subject& subject : subjects) {
            const double ms = timeOneStart(subject.commandLine, nul);
            if (ms < 0) {
                std::fprintf(stderr, "start_timer: %s did not start or did not end with exit code 0\n",
                             subject.label.c_str());
                return 1;
            }
            if (round >= options.warmup) subject.times.push_back(ms);
        }
    }
    CloseHandle(nul);

    for (const Subject& subject : subjects)
        std::printf("%-18s median %8.2f ms  (min %.2f, max %.2f, %d runs)\n", subject.label.c_str(),
                    median(subject.times), *std::min_element(subject.times.begin(), subject.times.end()),
                    *std::max_element(subject.times.begin(), subject.times.end()), options.runs);
    std::printf("median ratio runko.exe /? : empty_console.exe = %.2f\n",
                median(subjects[1].times) / median(subjects[0].times));
    return 0;
}
