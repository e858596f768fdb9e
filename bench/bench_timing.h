// Timing helpers the benchmark programs share.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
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
// The child is detached: it gets no console, so Wine starts no console host
// for it, whose cost would otherwise dominate a short start. `environment` is
// a UTF-16 block for the child, or null for this process's own.
inline double timeOneStart(const std::wstring& commandLine, HANDLE nul, const wchar_t* environment = nullptr) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION info{};
    const double start = nowMs();
    const DWORD flags = DETACHED_PROCESS | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, const_cast<wchar_t*>(environment), nullptr,
                        &startup, &info))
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

// One row of the table of bench/all.sh, as a markdown table row: what was
// timed, the medians of ours and of the reference, the median difference, the
// median of the paired ratios (ours[i] / reference[i], each pair measured
// back to back) with their range, and the number of pairs.
inline void printRow(const std::string& what, const std::vector<double>& ours, const std::vector<double>& reference) {
    const size_t n = std::min(ours.size(), reference.size());
    std::vector<double> ratios, differences;
    for (size_t i = 0; i < n; ++i) {
        if (reference[i] > 0) ratios.push_back(ours[i] / reference[i]);
        differences.push_back(ours[i] - reference[i]);
    }
    if (ratios.empty()) {
        std::printf("| %s | no measurement | | | | |\n", what.c_str());
        return;
    }
    std::printf("| %s | %.2f ms | %.2f ms | %+.2f ms | %.2f (%.2f-%.2f) | %zu |\n", what.c_str(), median(ours),
                median(reference), median(differences), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), n);
}

inline void printTableHeader() {
    std::printf("| what | ours | reference | difference | ratio median (min-max) | runs |\n");
    std::printf("|---|---|---|---|---|---|\n");
}

// The NUL device, inheritable, for the standard handles of timed children.
inline HANDLE openNulForChildren() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace runko::bench
