// launch_bench [--runs N] [--warmup N] [--no-scaling]
// Times "runko.exe /run" of a packaged executable up to the return of the
// stand-in JVM's main (and the launcher's exit) against empty_console.exe,
// and runko.exe /? for the start-up alone, with a warm version cache; then the
// scaling rows, each case against the smallest of its kind in the same round:
// a scanned class-path folder of 100, 1000 and 10000 jars, a .vmoptions file of
// 100 and 10000 lines (also with 200 more environment variables), 10 and 1000
// included files. Prints table rows (bench/bench_timing.h), then where the
// launcher spends its time: runs with the diagnostic log on, their time
// stamps cut into phases, and the steps of /? before its usage line timed one
// by one (startup_steps.cpp).
// The runtime is the recording stand-in of tests/fixtures/standins, laid out
// in a folder of its own; every packaged executable finds it by its absolute
// path ("B<folder>\jre").
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "env/paths.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "startup_steps.h"
#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/process.h"
#include "support/test_paths.h"

using runko::bench::median;
using runko::bench::printRow;
using runko::bench::timeOneStart;

namespace {

using runko::test::binDirectory;
using runko::test::utf8;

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
runko::format::OverlayTables benchTables(const std::wstring& runtime) {
    runko::format::OverlayTables tables = runko::test::defaultTables();
    auto set = [&tables](int32_t key, const std::string& value) { tables.config.push_back({key, value}); };
    set(2001, "r");
    set(128, "B" + utf8(runtime));
    set(121, "A0.\\app.jar;A0.\\lib\\one.jar;A0.\\lib\\two.jar;S0lib");
    set(122, "com.example.Main");
    set(123, "-Xmx256m -Dapp.home=${launcher:sys.launcherDirectory} -Xss2m");
    set(124, "--port 8080");
    return tables;
}

runko::format::OverlayTables withConfig(runko::format::OverlayTables tables, int32_t key, const std::string& value) {
    for (auto& entry : tables.config) {
        if (entry.key == key) {
            entry.value = value;
            return tables;
        }
    }
    tables.config.push_back({key, value});
    return tables;
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// One timed subject: a command line and, optionally, its own environment block.
struct Subject {
    std::string label;
    std::wstring commandLine;
    std::wstring environment;  // empty: this process's environment
    std::vector<double> times;
};

// Runs every subject once per round, in turn, so that a drift of the machine
// touches all alike; false (with a message) when one fails.
bool timeRounds(std::vector<Subject>& subjects, int warmup, int runs, HANDLE nul) {
    for (int round = 0; round < warmup + runs; ++round) {
        for (Subject& subject : subjects) {
            const double ms = timeOneStart(subject.commandLine, nul,
                                           subject.environment.empty() ? nullptr : subject.environment.c_str());
            if (ms < 0) {
                std::fprintf(stderr, "launch_bench: %s did not start or did not end with exit code 0\n",
                             subject.label.c_str());
                return false;
            }
            if (round >= warmup) subject.times.push_back(ms);
        }
    }
    return true;
}

// This process's environment block with `extra` more variables.
std::wstring environmentWithMore(int extra) {
    std::wstring block;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry && *entry; entry += wcslen(entry) + 1) block.append(entry).push_back(L'\0');
    if (own) FreeEnvironmentStringsW(own);
    for (int i = 0; i < extra; ++i) {
        const std::wstring n = std::to_wstring(i);
        block.append(L"RKBENCH_EXTRA_" + n + L"=C:\\some\\folder\\of\\variable\\" + n).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// The cases of the scaling rows: each a packaged executable in a folder of its own.
class ScalingCases {
public:
    ScalingCases(const runko::test::TempFolder& folder, const std::wstring& runtime)
        : folder_(folder), runtime_(runtime) {}

    // A scanned class-path folder of `jars` empty archives.
    std::wstring classPath(int jars) {
        const std::wstring where = folder_.subfolder(L"cp" + std::to_wstring(jars));
        const std::wstring lib = folder_.subfolder(L"cp" + std::to_wstring(jars) + L"\\jars");
        for (int i = 0; i < jars; ++i)
            runko::test::writeTextFile(lib + L"\\archive" + std::to_wstring(i) + L".jar", "");
        return write(where, withConfig(benchTables(runtime_), 121, "A0.\\app.jar;S0jars"));
    }

    // A .vmoptions file of `lines` options beside the executable; one line in
    // ten refers to a launcher variable and one in ten to an environment variable.
    std::wstring vmOptions(int lines) {
        const std::wstring where = folder_.subfolder(L"vm" + std::to_wstring(lines));
        std::string text = "# options of the benchmark\n";
        for (int i = 0; i < lines; ++i) {
            const std::string n = std::to_string(i);
            if (i % 10 == 3) {
                text += "-Dbench.dir" + n + "=${launcher:sys.launcherDirectory}lib\n";
            } else if (i % 10 == 7) {
                text += "-Dbench.env" + n + "=${SystemRoot}\\bench\n";
            } else {
                text += "-Dbench.option" + n + "=value" + n + "\n";
            }
        }
        runko::test::writeTextFile(where + L"\\runkobench.vmoptions", text);
        return write(where, withConfig(benchTables(runtime_), 166, "1"));
    }

    // `count` small included files named as jars, so they also join the class path.
    std::wstring includedFiles(int count) {
        const std::wstring where = folder_.subfolder(L"inc" + std::to_wstring(count));
        std::vector<std::vector<uint8_t>> files;
        std::string names;
        for (int i = 0; i < count; ++i) {
            files.push_back(std::vector<uint8_t>(512, uint8_t(i)));
            names += (i ? ";" : "") + ("included" + std::to_string(i) + ".jar");
        }
        runko::format::OverlayTables tables = withConfig(benchTables(runtime_), 2002, std::to_string(count));
        return write(where, withConfig(tables, 2003, names), files);
    }

private:
    std::wstring write(const std::wstring& where, const runko::format::OverlayTables& tables,
                       const std::vector<std::vector<uint8_t>>& files = {}) {
        CreateDirectoryW((where + L"\\lib").c_str(), nullptr);
        return quoted(runko::test::writePackagedExe(where, L"runkobench.exe", tables, files)) + L" /run";
    }

    const runko::test::TempFolder& folder_;
    std::wstring runtime_;
};

// Rows of one kind of case: every case against the first, in the same rounds.
bool scalingRows(const std::string& what, std::vector<Subject> subjects, int runs, HANDLE nul) {
    if (!timeRounds(subjects, 1, runs, nul)) return false;
    for (size_t i = 1; i < subjects.size(); ++i)
        printRow(what + ": " + subjects[i].label + " : " + subjects[0].label, subjects[i].times, subjects[0].times);
    std::fflush(stdout);
    return true;
}

// Milliseconds to create, write (512 bytes each), close and then delete
// `count` files in a new folder: what the file system costs for the included
// files of a run, without the launcher.
double fileRoundTripMs(const std::wstring& folder, int count) {
    const double start = runko::bench::nowMs();
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::vector<char> bytes(512, 'x');
    for (int i = 0; i < count; ++i) {
        const std::wstring name = folder + L"\\included" + std::to_wstring(i) + L".jar";
        HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    for (int i = 0; i < count; ++i) DeleteFileW((folder + L"\\included" + std::to_wstring(i) + L".jar").c_str());
    RemoveDirectoryW(folder.c_str());
    return runko::bench::nowMs() - start;
}

// The reference of the included-files row: the same files made and removed by
// this program itself, paired in the same way.
void printFileSystemRow(const runko::test::TempFolder& folder, int runs) {
    std::vector<double> few, many;
    for (int i = 0; i < runs; ++i) {
        few.push_back(fileRoundTripMs(folder.file(L"files10"), 10));
        many.push_back(fileRoundTripMs(folder.file(L"files1000"), 1000));
    }
    printRow("files created, written and deleted without the launcher: 1000 : 10", many, few);
}

bool printScalingRows(const runko::test::TempFolder& folder, const std::wstring& runtime, int runs, HANDLE nul) {
    ScalingCases cases(folder, runtime);
    if (!scalingRows("scanned class-path jars",
                     {{"100", cases.classPath(100), {}, {}},
                      {"1000", cases.classPath(1000), {}, {}},
                      {"10000", cases.classPath(10000), {}, {}}},
                     runs, nul))
        return false;
    const std::wstring small = cases.vmOptions(100), large = cases.vmOptions(10000);
    const std::wstring larger = environmentWithMore(200);
    if (!scalingRows(".vmoptions lines",
                     {{"100", small, {}, {}},
                      {"10000", large, {}, {}},
                      {"100, 200 more environment variables", small, larger, {}},
                      {"10000, 200 more environment variables", large, larger, {}}},
                     runs, nul))
        return false;
    if (!scalingRows("included files",
                     {{"10", cases.includedFiles(10), {}, {}}, {"1000", cases.includedFiles(1000), {}, {}}}, runs, nul))
        return false;
    printFileSystemRow(folder, runs);
    return true;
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

// Where the time goes: runs with the log on, cut into phases by the log's
// time stamps (millisecond resolution), the median of each phase.
void printPhases(const std::wstring& commandLine, const std::wstring& temp, HANDLE nul) {
    constexpr int kLoggedRuns = 9;
    SetEnvironmentVariableW(L"RUNKO_LOG", L"yes");
    std::vector<std::vector<double>> phases(std::size(kPhases));
    std::vector<double> loggedTimes;
    for (int run = 0; run < kLoggedRuns; ++run) {
        loggedTimes.push_back(timeOneStart(commandLine, nul));
        const std::vector<std::wstring> logs = runko::test::logFilesIn(temp);
        if (logs.empty()) continue;
        const auto text = runko::test::readUtf8File(temp + L"\\" + logs.back());
        const std::vector<long> durations =
            phaseDurations(text ? runko::test::splitLines(*text) : std::vector<std::wstring>());
        for (size_t i = 0; i < durations.size(); ++i) {
            if (durations[i] >= 0) phases[i].push_back(double(durations[i]));
        }
    }
    SetEnvironmentVariableW(L"RUNKO_LOG", nullptr);
    std::printf("\n/run with the log on (median %.2f ms of %d runs), median per phase:\n", median(loggedTimes),
                kLoggedRuns);
    for (size_t i = 0; i < phases.size(); ++i) {
        if (phases[i].empty()) continue;
        std::printf("  %6.1f ms  %s\n", median(phases[i]), kPhases[i].name);
    }
    std::printf(
        "  (from the first to the last log line; process creation and exit are outside it,\n"
        "   and the log opens and closes its file for every line)\n");
}

// Where the milliseconds of /? go: startup_steps.exe runs the launcher's steps
// before the usage line on the packaged executable, timed each, in fresh
// processes; the median of each step.
void printStartupSteps(const std::wstring& packaged, const std::wstring& results, double overEmptyMs, HANDLE nul) {
    constexpr int kRuns = 21;
    DeleteFileW(results.c_str());
    const std::wstring commandLine =
        quoted(binDirectory() + L"startup_steps.exe") + L" " + quoted(packaged) + L" " + quoted(results);
    for (int run = 0; run < kRuns; ++run) timeOneStart(commandLine, nul);
    const auto text = runko::test::readUtf8File(results);
    const auto& names = runko::bench::startupStepNames();
    std::vector<std::vector<double>> steps(names.size());
    for (const std::wstring& line : text ? runko::test::splitLines(*text) : std::vector<std::wstring>()) {
        size_t start = 0;
        for (size_t i = 0; i < steps.size() && start <= line.size(); ++i) {
            const size_t tab = std::min(line.find(L'\t', start), line.size());
            if (tab > start) steps[i].push_back(std::wcstod(line.substr(start, tab - start).c_str(), nullptr));
            start = tab + 1;
        }
    }
    double total = 0;
    std::printf(
        "\n/? before its usage line (%d fresh processes, median per step; /? takes %.2f ms more than the empty "
        "program):\n",
        kRuns, overEmptyMs);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].empty()) continue;
        total += median(steps[i]);
        std::printf("  %7.3f ms  %s\n", median(steps[i]), names[i]);
    }
    std::printf("  %7.3f ms  all steps; the rest is loading and ending the larger process\n", total);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // 51 pairs: on a machine shared with builds, 31 left the /run ratio of two
    // invocations up to 12% apart.
    runko::bench::Options options{51, 3};
    bool scaling = true;
    if (argc > 1 && std::wstring(argv[argc - 1]) == L"--no-scaling") {
        scaling = false;
        --argc;
    }
    if (!runko::bench::parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: launch_bench [--runs N] [--warmup N] [--no-scaling]\n");
        return 2;
    }
    runko::test::TempFolder folder;
    const std::wstring temp = folder.subfolder(L"temp");
    folder.subfolder(L"lib");
    if (!layOutRuntime(folder)) {
        std::fprintf(stderr, "launch_bench: cannot lay out the stand-in runtime from %sstandins\n",
                     utf8(binDirectory()).c_str());
        return 1;
    }
    const std::wstring runtime = folder.file(L"jre");
    const std::wstring packaged = runko::test::writePackagedExe(folder.path(), L"runkobench.exe", benchTables(runtime));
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

    std::vector<Subject> subjects = {
        {"empty program", quoted(binDirectory() + L"empty_console.exe"), {}, {}},
        {"packaged /?", quoted(packaged) + L" /?", {}, {}},
        {"/run to the stand-in main's return", quoted(packaged) + L" /run", {}, {}},
    };
    HANDLE nul = runko::bench::openNulForChildren();
    // The warm-up rounds also fill the version cache: the first /run starts java.exe.
    if (!timeRounds(subjects, options.warmup, options.runs, nul)) return 1;
    runko::bench::printTableHeader();
    printRow("packaged /? : empty program", subjects[1].times, subjects[0].times);
    printRow("/run to the stand-in main's return : empty program", subjects[2].times, subjects[0].times);
    std::fflush(stdout);
    // The scaling cases cost seconds per run: a third of the rounds.
    if (scaling && !printScalingRows(folder, runtime, std::max(1, options.runs / 3), nul)) return 1;
    printPhases(subjects[2].commandLine, temp, nul);
    printStartupSteps(packaged, folder.file(L"steps.txt"), median(subjects[1].times) - median(subjects[0].times), nul);
    CloseHandle(nul);
    return 0;
}
