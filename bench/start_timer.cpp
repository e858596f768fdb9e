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

#include "bench_timing.h"
#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/test_paths.h"

using runko::bench::median;
using runko::bench::nowMs;
using runko::bench::Options;
using runko::bench::parseOptions;
using runko::bench::timeOneStart;

namespace {

using runko::test::binDirectory;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options{51, 3};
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
