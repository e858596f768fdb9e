// Timing helpers the benchmark programs share.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace runko::bench {

inline double nowMs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Milliseconds from CreateProcessW to the end of the process, its standard
// handles all on `nul`; negative when it did not start or did not end with 0.
inline double timeOneStart(const std::wstring& commandLine, HANDLE nul) {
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

// Repetitions of a timed start, and unmeasured starts before them.
struct Options {
    int runs = 31;
    int warmup = 3;
};

// "--runs N" and "--warmup N"; false for anything else.
inline bool parseOptions(int argc, wchar_t** argv, Options& options) {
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

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace runko::bench
