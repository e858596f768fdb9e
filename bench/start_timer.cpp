// start_timer [--runs N] [--warmup N]
// Times process starts: a packaged runko.exe with /? (overlay read, message
// tables, locale, usage line) against empty_console.exe, both from the bin
// folder this program lives in. The two are started in turn, so a drift of
// the machine touches both alike. Each start is CreateProcessW until the
// process has ended; output goes to NUL. Prints one table row: the medians,
// the median of the paired ratios and their range.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/test_paths.h"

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

    HANDLE nul = runko::bench::openNulForChildren();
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
    runko::bench::printTableHeader();
    runko::bench::printRow("packaged /? : empty program", subjects[1].times, subjects[0].times);
    return 0;
}
