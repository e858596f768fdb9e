// launch_bench [--runs N] [--warmup N]
// Times "runko.exe /run" of a packaged executable up to the return of the
// stand-in JVM's main (and the launcher's exit) against empty_console.exe,
// with a warm version cache, and shows where the launcher spends its time:
// one more run with the diagnostic log on, its time stamps cut into phases.
// The runtime is the recording stand-in of tests/fixtures/standins, laid out
// in a folder of its own; the packaged executable finds it as "B.\jre".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "env/paths.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/process.h"
#include "support/test_paths.h"

using runko::bench::median;
using runko::bench::nowMs;
using runko::bench::Options;
using runko::bench::parseOptions;
using runko::bench::timeOneStart;

namespace {

using runko::test::binDirectory;

bool copyStandIn(const wchar_t* name, const std::wstring& target) {
    return CopyFileW((binDirectory() + L"standins\\" + name).c_str(), target.c_str(), FALSE) != 0;
}

// <folder>\jre with java.exe (and its banner), javaw.exe, server\jvm.dll, jli.dll.
bool layOutRuntime(const runko::test::TempFolder& folder) {
    const std::wstring bin = folder.subfolder(L"jre\\bin");
    folder.subfolder(L"jre\\bin\\server");
    return copyStandIn(L"java.exe", bin + L"\\java.exe") && copyStandIn(L"java.exe", bin + L"\\javaw.exe") &&
           copyStandIn(L"jvm.dll", bin + L"\\server\\jvm.dll") && copyStandIn(L"jli.dll", bin + L"\\jli.dll") &&
           runko::test::writeTextFile(bin + L"\\java.exe.cfg",
                                      "exit=0\n---\nopenjdk version \"17.0.2\" 2022-01-18\r\n");
}

// A configuration like a small real service: a class path of a few entries,
// some VM parameters, program arguments.
runko::format::OverlayTables benchTables() {
    runko::format::OverlayTables tables = runko::test::defaultTables();
    auto set = [&tables](int32_t key, const std::string& value) { tables.config.push_back({key, value}); };
    set(2001, "r");
    set(128, "B.\\jre");
    set(121, "A0.\\app.jar;A0.\\lib\\one.jar;A0.\\lib\\two.jar;S0lib");
    set(122, "com.example.Main");
    set(123, "-Xmx256m -Dapp.home=${launcher:sys.launcherDirectory} -Xss2m");
    set(124, "--port 8080");
    return tables;
}

// The phases of a run as the log shows them: each begins at its first line.
struct Phase {
    const wchar_t* firstLine;
    const char* name;
};
constexpr Phase kPhases[] = {
    {L"language/country is", "start-up: overlay, message tables, locale, PATH, working directory"},
    {L"extracting files", "included files, native library path, single instance"},
    {L"LoadDLL", "JVM search and loading jvm.dll (version from the cache)"},
    {L"launching program", "system properties (PATH, console code page)"},
    {L"adding options", "VM options, class path, the option list"},
    {L"Creating JVM", "JNI_CreateJavaVM on the JVM thread"},
    {L"JVM created", "set-up before main: module name property"},
    {L"main class:", "launcher class, argument array, main"},
    {L"main returned", "DestroyJavaVM"},
};

// Milliseconds per phase of one logged run, in the order of kPhases; -1 for a
// phase the log does not show.
std::vector<long> phaseDurations(const std::vector<std::wstring>& logLines) {
    std::vector<long> starts(std::size(kPhases), -1);
    long last = -1;
    for (const std::wstring& line : logLines) {
        const auto parsed = runko::test::parseLogLine(line);
        if (!parsed) continue;
        last = parsed->seconds * 1000 + parsed->milliseconds;
        for (size_t i = 0; i < std::size(kPhases); ++i) {
            if (starts[i] < 0 && parsed->message.rfind(kPhases[i].firstLine, 0) == 0) starts[i] = last;
        }
    }
    std::vector<long> durations(std::size(kPhases), -1);
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] < 0) continue;
        long end = last;
        for (size_t j = i + 1; j < starts.size(); ++j) {
            if (starts[j] >= 0) {
                end = starts[j];
                break;
            }
        }
        durations[i] = end - starts[i];
    }
    return durations;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options{31, 3};
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: launch_bench [--runs N] [--warmup N]\n");
        return 2;
    }
    runko::test::TempFolder folder;
    const std::wstring temp = folder.subfolder(L"temp");
    folder.subfolder(L"lib");
    if (!layOutRuntime(folder)) {
        std::fprintf(stderr, "launch_bench: cannot lay out the stand-in runtime from %sstandins\n",
                     runko::test::utf8(binDirectory()).c_str());
        return 1;
    }
    const std::wstring packaged = runko::test::writePackagedExe(folder.path(), L"runkobench.exe", benchTables());
    // The version cache entry the runs create goes with the folder.
    std::string java;
    runko::env::canonicalPath(java, runko::platform::toFileCodePage(folder.file(L"jre\\bin\\java.exe")), false);
    struct CacheEntry {
        std::wstring key;
        ~CacheEntry() { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
    } cacheEntry{runko::jvmsearch::versionCacheKey(java)};
    // The children's temporary directory (log, private directory) is the folder's own.
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    SetEnvironmentVariableW(L"RUNKO_LOG", nullptr);
    SetEnvironmentVariableW(L"OSTRAND_LOG", nullptr);

    struct Subject {
        std::string label;
        std::wstring commandLine;
        std::vector<double> times;
    };
    std::vector<Subject> subjects = {
        {"empty_console.exe", L"\"" + binDirectory() + L"empty_console.exe\"", {}},
        {"runko.exe /?", L"\"" + packaged + L"\" /?", {}},
        {"runko.exe /run", L"\"" + packaged + L"\" /run", {}},
    };
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    // The warm-up rounds also fill the version cache: the first /run starts java.exe.
    for (int round = 0; round < options.warmup + options.runs; ++round) {
        for (Subject& subject : subjects) {
            const double ms = timeOneStart(subject.commandLine, nul);
            if (ms < 0) {
                std::fprintf(stderr, "launch_bench: %s did not start or did not end with exit code 0\n",
                             subject.label.c_str());
                return 1;
            }
            if (round >= options.warmup) subject.times.push_back(ms);
        }
    }
    for (const Subject& subject : subjects)
        std::printf("%-18s median %8.2f ms  (min %.2f, max %.2f, %d runs)\n", subject.label.c_str(),
                    median(subject.times), *std::min_element(subject.times.begin(), subject.times.end()),
                    *std::max_element(subject.times.begin(), subject.times.end()), options.runs);
    const double empty = median(subjects[0].times);
    std::printf("median ratio runko.exe /run : empty_console.exe = %.2f\n", median(subjects[2].times) / empty);
    std::printf("median ratio runko.exe /?   : empty_console.exe = %.2f\n", median(subjects[1].times) / empty);

    // Where the time goes: runs with the log on, cut into phases by the log's
    // time stamps (millisecond resolution), the median of each phase.
    constexpr int kLoggedRuns = 9;
    SetEnvironmentVariableW(L"RUNKO_LOG", L"yes");
    std::vector<std::vector<double>> phases(std::size(kPhases));
    std::vector<double> loggedTimes;
    for (int run = 0; run < kLoggedRuns; ++run) {
        loggedTimes.push_back(timeOneStart(subjects[2].commandLine, nul));
        const std::vector<std::wstring> logs = runko::test::logFilesIn(temp);
        if (logs.empty()) continue;
        const auto text = runko::test::readUtf8File(temp + L"\\" + logs.back());
        const std::vector<long> durations =
            phaseDurations(text ? runko::test::splitLines(*text) : std::vector<std::wstring>());
        for (size_t i = 0; i < durations.size(); ++i) {
            if (durations[i] >= 0) phases[i].push_back(double(durations[i]));
        }
    }
    CloseHandle(nul);
    std::printf("\n/run with the log on (median %.2f ms of %d runs), median per phase:\n", median(loggedTimes),
                kLoggedRuns);
    for (size_t i = 0; i < phases.size(); ++i) {
        if (phases[i].empty()) continue;
        std::printf("  %6.1f ms  %s\n", median(phases[i]), kPhases[i].name);
    }
    std::printf(
        "  (from the first to the last log line; process creation and exit are outside it,\n"
        "   and the log opens and closes its file for every line)\n");
    return 0;
}
