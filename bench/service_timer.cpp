// service_timer [--cycles N] [--warmup N] [--soak N]
// The service benchmark and soak, run inside a Wine prefix (bench/service.sh).
//
// Benchmark: a packaged runko.exe, installed as a service with /install and
// running the stand-in JVM (whose main waits for the stop line), against
// reference_service.exe, a service that starts one trivial child and ends it
// on a stop (the floor of any supervisor), and minimal_service.exe, a service
// that only reports its status. Per cycle and
// subject: StartServiceW until the service reports running, then (once the
// service is up: for runko, the stand-in's main is waiting) ControlService
// stop until it reports stopped, and until its processes are gone, so cycles
// never overlap. The subjects take turns, so a drift of the machine touches
// all alike. Prints medians, the peak working sets of service process and
// child, table rows of the paired ratios runko : reference (and : minimal)
// (bench/bench_timing.h), and the medians
// of the /start and /stop verbs as whole processes (what an administrator
// waits for).
//
// Soak (--soak N): N cycles of /install, /start, /stop, /uninstall through the
// runko verbs. The service carries one included file, so every child run
// extracts it into a private temporary directory. After every cycle the
// service must be gone and no process of the executable left; at the end no
// temporary directory may remain and no pipe may be left (where pipes can be
// listed). Prints what it measured; exit code 1 when anything was left behind.
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "service_support.h"
#include "standins/transcript.h"
#include "support/test_paths.h"

namespace {

using namespace runko::test;

using runko::bench::median;
using runko::bench::nowMs;

struct ScManager {
    SC_HANDLE handle = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ~ScManager() {
        if (handle) CloseServiceHandle(handle);
    }
};

// Polls the state as fast as the service control manager answers.
bool pollForState(SC_HANDLE service, DWORD state, DWORD timeoutMs) {
    const DWORD begin = GetTickCount();
    SERVICE_STATUS status{};
    while (QueryServiceStatus(service, &status)) {
        if (status.dwCurrentState == state) return true;
        if (GetTickCount() - begin > timeoutMs) return false;
        Sleep(1);
    }
    return false;
}

struct CycleTimes {
    double startMs = 0, stopMs = 0;
    double mainMs = 0;  // runko only: from the start request until the stand-in's main runs
    // Peak working sets in KiB, taken while the service runs (before the stop).
    double serviceKb = 0, childKb = 0;
};

double peakWorkingSetKb(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process) return 0;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool ok = GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE;
    CloseHandle(process);
    return ok ? double(counters.PeakWorkingSetSize) / 1024 : 0;
}

DWORD firstChildOf(DWORD parentId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD child = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !child; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parentId && entry.th32ProcessID != parentId) child = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return child;
}

// The peak working sets of the service's process and of its first child.
void measureWorkingSets(SC_HANDLE service, CycleTimes& times) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
        return;
    }
    times.serviceKb = peakWorkingSetKb(status.dwProcessId);
    if (const DWORD child = firstChildOf(status.dwProcessId)) times.childKb = peakWorkingSetKb(child);
}

// The directories of a folder.
std::set<std::wstring> directoriesOf(const std::wstring& folder) {
    std::set<std::wstring> names;
    for (const std::wstring& name : directoriesIn(folder)) names.insert(name);
    return names;
}

// The pipes of the machine, by name; none when they cannot be listed (Wine 8
// answers error 66 for a listing of \\.\pipe\, so there the wineserver's
// file descriptors, counted by bench/service.sh, are the witness).
std::optional<std::set<std::wstring>> pipes() {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\\\.\\pipe\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    do names.insert(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

struct Leftovers {
    size_t services = 0;
    size_t processes = 0;
    std::set<std::wstring> temporaryDirectories;
    std::optional<std::set<std::wstring>> pipes;
};

// What the benchmark and the soak share: a folder with the stand-in runtime,
// the packaged runko service and the minimal service.
class Bench {
public:
    bool prepare();
    void cleanUp();
    const std::string& lastError() const { return error_; }
    const std::wstring& runkoName() const { return runkoName_; }
    std::wstring runkoExeName() const { return runkoName_ + L".exe"; }
    const std::wstring& minimalName() const { return minimalName_; }
    std::wstring minimalExeName() const { return minimalName_ + L".exe"; }
    const std::wstring& referenceName() const { return referenceName_; }
    std::wstring referenceExeName() const { return referenceName_ + L".exe"; }

    bool installRunko();
    bool installReady();
    // One /start of the service with ready = "port" until /start returns,
    // and its /stop.
    bool timeReadyStart(double& ms);
    bool installMinimal();
    bool installReference();
    // One start and stop through the service control manager.
    bool timeCycle(const std::wstring& service, const std::wstring& exeName, bool isRunko, CycleTimes& times);
    // One /start and /stop of the runko service as processes.
    bool timeVerbs(CycleTimes& times);
    // One /install, /start, /stop, /uninstall.
    bool soakCycle(double& ms);
    Leftovers leftovers() const;
    int mainStarts() const { return countLines("main behaviour=", true); }
    int stopLinesReceived() const { return countLines("main stop line received", false); }
    // The private temporary directories the children were given
    // (-Drunko.tempDir=... in the transcript), one per child run.
    std::vector<std::wstring> privateDirectoriesGiven() const;

private:
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }
    bool verb(const std::vector<std::wstring>& arguments, const std::string& expectedOutput);
    // Until the stand-in's main has started `count` times (it then waits for
    // the stop line).
    bool waitForMainStarts(int count);
    int countLines(const std::string& line, bool prefix) const;

    LauncherFolder where_;
    std::wstring runkoName_ = L"rkbench" + std::to_wstring(GetCurrentProcessId());
    std::wstring minimalName_ = L"rkbenchmin" + std::to_wstring(GetCurrentProcessId());
    std::wstring referenceName_ = L"rkbenchref" + std::to_wstring(GetCurrentProcessId());
    std::wstring readyName_ = L"rkbenchready" + std::to_wstring(GetCurrentProcessId());
    std::wstring readyExe_;
    std::wstring runkoExe_, minimalExe_, referenceExe_, transcript_;
    bool installBenchService(const std::wstring& name, const std::wstring& exe);
    int expectedMainStarts_ = 0;
    std::string error_;
};

bool Bench::prepare() {
    // The log stays off, as in normal use: the benchmark's prefix has no
    // RUNKO_LOG in its machine environment, and the verbs get none.
    SetEnvironmentVariableW(L"RUNKO_LOG", nullptr);
    SetEnvironmentVariableW(L"OSTRAND_LOG", nullptr);
    const std::wstring home = where_.folder.subfolder(L"jre");
    if (!layStandInRuntime(home)) return fail("cannot lay out the stand-in runtime");
    transcript_ = where_.folder.file(L"transcript.txt");
    runko::format::OverlayTables tables = standInServiceTables(home, transcript_, "waitstop");
    tables = withConfig(withConfig(withConfig(tables, 101, utf8(runkoName_)), 2002, "1"), 2003, "app.txt");
    const std::string included = "an included file, extracted by every service child\n";
    runkoExe_ = writePackagedExe(where_.folder.path(), runkoExeName(), tables,
                                 {std::vector<uint8_t>(included.begin(), included.end())});
    // The same application, ready once it listens on its port: /start waits
    // for that instead of the fixed settle time.
    const std::string port = std::to_string(20000 + GetCurrentProcessId() % 20000);
    runko::format::OverlayTables ready =
        standInServiceTables(home, where_.folder.file(L"ready-transcript.txt"), "listen:" + port);
    ready = withConfig(withConfig(ready, runko::format::Key::ServiceName, utf8(readyName_)),
                       runko::format::Key::ServiceReady, "port");
    readyExe_ = writePackagedExe(where_.folder.path(), readyName_ + L".exe",
                                 withConfig(ready, runko::format::Key::ServiceReadyPort, port));
    if (!pathExists(readyExe_)) return fail("cannot write the packaged runko.exe with ready = port");
    minimalExe_ = where_.folder.file(minimalExeName());
    if (!pathExists(runkoExe_)) return fail("cannot write the packaged runko.exe");
    if (!CopyFileW((binDirectory() + L"minimal_service.exe").c_str(), minimalExe_.c_str(), FALSE))
        return fail("cannot copy minimal_service.exe");
    referenceExe_ = where_.folder.file(referenceExeName());
    if (!CopyFileW((binDirectory() + L"reference_service.exe").c_str(), referenceExe_.c_str(), FALSE))
        return fail("cannot copy reference_service.exe");
    return true;
}

void Bench::cleanUp() {
    removeService(readyName_);
    waitForNoProcesses(readyName_ + L".exe", 10000);
    removeService(runkoName_);
    removeService(minimalName_);
    removeService(referenceName_);
    waitForNoProcesses(runkoExeName(), 10000);
    waitForNoProcesses(minimalExeName(), 10000);
    waitForNoProcesses(referenceExeName(), 10000);
}

bool Bench::verb(const std::vector<std::wstring>& arguments, const std::string& expectedOutput) {
    ProcessResult r = runLauncher(where_, runkoExe_, arguments);
    const std::string output = withUnixLineEnds(r.stdoutBytes);
    if (r.exitCode != 0 || output != expectedOutput)
        return fail(utf8(arguments.front()) + " gave exit code " + std::to_string(r.exitCode) + " and \"" + output +
                    "\"");
    return true;
}

bool Bench::installRunko() { return verb({L"/install"}, "Installed service '" + utf8(runkoName_) + "'.\n"); }

bool Bench::installReady() {
    const ProcessResult r = runLauncher(where_, readyExe_, {L"/install"});
    return r.exitCode == 0 || fail("/install of the ready service gave exit code " + std::to_string(r.exitCode));
}

bool Bench::timeReadyStart(double& ms) {
    const std::string name = utf8(readyName_);
    const double begin = nowMs();
    ProcessResult r = runLauncher(where_, readyExe_, {L"/start"});
    ms = nowMs() - begin;
    const std::string output = withUnixLineEnds(r.stdoutBytes);
    if (r.exitCode != 0 || output.find("Service '" + name + "' is ready after ") == std::string::npos)
        return fail("/start of the ready service gave exit code " + std::to_string(r.exitCode) + " and \"" + output +
                    "\"");
    r = runLauncher(where_, readyExe_, {L"/stop"});
    if (r.exitCode != 0) return fail("/stop of the ready service gave exit code " + std::to_string(r.exitCode));
    return waitForNoProcesses(readyName_ + L".exe", 20000) || fail("processes left after /stop of the ready service");
}

bool Bench::installMinimal() { return installBenchService(minimalName_, minimalExe_); }
bool Bench::installReference() { return installBenchService(referenceName_, referenceExe_); }

bool Bench::installBenchService(const std::wstring& name, const std::wstring& exe) {
    ScManager manager;
    const std::wstring image = L"\"" + exe + L"\"";
    SC_HANDLE service = CreateServiceW(manager.handle, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) return fail("CreateServiceW of " + utf8(name) + " failed: " + std::to_string(GetLastError()));
    CloseServiceHandle(service);
    return true;
}

int Bench::countLines(const std::string& line, bool prefix) const {
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(transcript_);
    if (!bytes) return 0;
    int count = 0;
    for (const std::string& l : standin::transcriptLines(std::string(bytes->begin(), bytes->end())))
        if (prefix ? l.compare(0, line.size(), line) == 0 : l == line) ++count;
    return count;
}

std::vector<std::wstring> Bench::privateDirectoriesGiven() const {
    std::vector<std::wstring> directories;
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(transcript_);
    if (!bytes) return directories;
    const std::string option = "-Drunko.tempDir=";
    for (const std::string& line : standin::transcriptLines(std::string(bytes->begin(), bytes->end()))) {
        const size_t at = line.find("]=" + option);
        if (line.compare(0, 7, "option[") != 0 || at == std::string::npos) continue;
        const std::string value = line.substr(at + 2 + option.size());
        if (!value.empty()) directories.push_back(fromUtf8(value));
    }
    return directories;
}

bool Bench::waitForMainStarts(int count) {
    const DWORD begin = GetTickCount();
    while (mainStarts() < count) {
        if (GetTickCount() - begin > 20000) return fail("the stand-in's main did not start");
        Sleep(5);
    }
    return true;
}

bool Bench::timeCycle(const std::wstring& name, const std::wstring& exeName, bool isRunko, CycleTimes& times) {
    ScManager manager;
    SC_HANDLE service = OpenServiceW(manager.handle, name.c_str(), SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) return fail("OpenServiceW failed");
    bool ok = false;
    do {
        double begin = nowMs();
        if (!StartServiceW(service, 0, nullptr)) {
            fail("StartServiceW failed: " + std::to_string(GetLastError()));
            break;
        }
        if (!pollForState(service, SERVICE_RUNNING, 20000)) {
            fail("no running state");
            break;
        }
        times.startMs = nowMs() - begin;
        if (isRunko) {
            if (!waitForMainStarts(++expectedMainStarts_)) break;
            times.mainMs = nowMs() - begin;
        }
        measureWorkingSets(service, times);
        SERVICE_STATUS status{};
        begin = nowMs();
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
            fail("ControlService failed: " + std::to_string(GetLastError()));
            break;
        }
        if (!pollForState(service, SERVICE_STOPPED, 20000)) {
            fail("no stopped state");
            break;
        }
        times.stopMs = nowMs() - begin;
        ok = waitForNoProcesses(exeName, 20000) || fail("processes left after the stop");
    } while (false);
    CloseServiceHandle(service);
    return ok;
}

bool Bench::timeVerbs(CycleTimes& times) {
    double begin = nowMs();
    if (!verb({L"/start"}, "Starting service '" + utf8(runkoName_) + "'.\n")) return false;
    times.startMs = nowMs() - begin;
    if (!waitForMainStarts(++expectedMainStarts_)) return false;
    begin = nowMs();
    if (!verb({L"/stop"}, "Stopping service '" + utf8(runkoName_) + "'.\nService stopped\n")) return false;
    times.stopMs = nowMs() - begin;
    return waitForNoProcesses(runkoExeName(), 20000) || fail("processes left after /stop");
}

bool Bench::soakCycle(double& ms) {
    const double begin = nowMs();
    const std::string name = utf8(runkoName_);
    if (!verb({L"/install"}, "Installed service '" + name + "'.\n")) return false;
    if (!verb({L"/start"}, "Starting service '" + name + "'.\n")) return false;
    if (!waitForMainStarts(++expectedMainStarts_)) return false;
    if (!verb({L"/stop"}, "Stopping service '" + name + "'.\nService stopped\n")) return false;
    if (!verb({L"/uninstall"}, "Service is already stopped.\nUninstalled service '" + name + "'.\n")) return false;
    ms = nowMs() - begin;
    if (serviceState(runkoName_)) return fail("the service still exists after /uninstall");
    if (!waitForNoProcesses(runkoExeName(), 20000)) return fail("processes left after /stop");
    return true;
}

Leftovers Bench::leftovers() const {
    Leftovers left;
    left.services = serviceState(runkoName_) ? 1 : 0;
    left.processes = processesNamed(runkoExeName()).size();
    left.temporaryDirectories = directoriesOf(serviceTempFolder());
    left.temporaryDirectories.erase(where_.folder.path().substr(where_.folder.path().find_last_of(L'\\') + 1));
    left.pipes = pipes();
    return left;
}

struct Options {
    int cycles = 20;
    int warmup = 2;
    int soak = 0;
};

bool parseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (i + 1 >= argc) return false;
        const int value = _wtoi(argv[++i]);
        if (arg == L"--cycles" && value >= 1) {
            options.cycles = value;
        } else if (arg == L"--warmup" && value >= 0) {
            options.warmup = value;
        } else if (arg == L"--soak" && value >= 1) {
            options.soak = value;
        } else {
            return false;
        }
    }
    return true;
}

void printSeries(const char* label, const std::vector<double>& values) {
    std::printf("%-34s median %8.2f ms  (min %.2f, max %.2f, %zu cycles)\n", label, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                values.size());
}

struct Subject {
    std::string label;
    std::wstring service;
    std::wstring exeName;
    std::vector<double> start, stop, main, serviceKb, childKb;
};

int runBenchmark(Bench& bench, const Options& options) {
    if (!bench.installRunko() || !bench.installReady() || !bench.installMinimal() || !bench.installReference()) {
        std::fprintf(stderr, "service_timer: %s\n", bench.lastError().c_str());
        return 1;
    }
    std::vector<Subject> subjects = {
        {"minimal_service.exe", bench.minimalName(), bench.minimalExeName(), {}, {}, {}, {}, {}},
        {"reference_service.exe (one child)", bench.referenceName(), bench.referenceExeName(), {}, {}, {}, {}, {}},
        {"runko.exe (stand-in JVM)", bench.runkoName(), bench.runkoExeName(), {}, {}, {}, {}, {}},
    };
    for (int cycle = 0; cycle < options.warmup + options.cycles; ++cycle) {
        for (Subject& subject : subjects) {
            const bool isRunko = subject.service == bench.runkoName();
            CycleTimes times;
            if (!bench.timeCycle(subject.service, subject.exeName, isRunko, times)) {
                std::fprintf(stderr, "service_timer: cycle %d of %s failed: %s\n", cycle + 1, subject.label.c_str(),
                             bench.lastError().c_str());
                return 1;
            }
            if (cycle >= options.warmup) {
                subject.start.push_back(times.startMs);
                subject.stop.push_back(times.stopMs);
                subject.main.push_back(times.mainMs);
                subject.serviceKb.push_back(times.serviceKb);
                subject.childKb.push_back(times.childKb);
            }
        }
    }
    std::vector<double> verbStart, verbStop;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        CycleTimes times;
        if (!bench.timeVerbs(times)) {
            std::fprintf(stderr, "service_timer: verb cycle %d failed: %s\n", cycle + 1, bench.lastError().c_str());
            return 1;
        }
        verbStart.push_back(times.startMs);
        verbStop.push_back(times.stopMs);
    }
    std::vector<double> readyStart;
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        double ms = 0;
        if (!bench.timeReadyStart(ms)) {
            std::fprintf(stderr, "service_timer: ready cycle %d failed: %s\n", cycle + 1, bench.lastError().c_str());
            return 1;
        }
        readyStart.push_back(ms);
    }

    const Subject& minimal = subjects[0];
    const Subject& reference = subjects[1];
    const Subject& runko = subjects[2];
    std::printf("start: StartServiceW until running\n");
    for (const Subject& s : subjects) printSeries(s.label.c_str(), s.start);
    printSeries("runko.exe until the Java main runs", runko.main);
    std::printf("stop: ControlService(stop) until stopped\n");
    for (const Subject& s : subjects) printSeries(s.label.c_str(), s.stop);
    std::printf(
        "peak working set while running (KiB; runko's child runs the stand-in JVM in process; through\n"
        "the bridge the child's figure would exclude the JVM, which runs in a process of its own)\n");
    for (const Subject& s : subjects) {
        std::printf("%-34s service process %8.0f, child %8.0f\n", s.label.c_str(), median(s.serviceKb),
                    median(s.childKb));
    }
    runko::bench::printTableHeader();
    runko::bench::printRow("service start to running : reference service (one child)", runko.start, reference.start);
    runko::bench::printRow("service stop to stopped : reference service (one child)", runko.stop, reference.stop);
    runko::bench::printRow("service start to the Java main : reference service start to running", runko.main,
                           reference.start);
    // /start is a whole process that polls the state; the reference row is
    // the service manager's own start, so the row shows what a script that
    // runs /start waits beyond the floor.
    runko::bench::printRow("/start to ready (ready = port) : reference service start to running", readyStart,
                           reference.start);
    // The former reference, a service that starts no child, beside the new one for one round.
    runko::bench::printRow("service start to running : minimal service (no child)", runko.start, minimal.start);
    runko::bench::printRow("service stop to stopped : minimal service (no child)", runko.stop, minimal.stop);
    std::printf("verbs (whole processes)\n");
    printSeries("runko.exe /start", verbStart);
    printSeries("runko.exe /stop (polls every 500 ms)", verbStop);
    printSeries("runko.exe /start, ready = port", readyStart);
    std::printf("(the stand-in's main is waiting for the stop line before each stop is timed)\n");
    return 0;
}

int runSoak(Bench& bench, const Options& options) {
    const Leftovers before = bench.leftovers();
    std::vector<double> cycleMs;
    int failures = 0;
    for (int cycle = 1; cycle <= options.soak; ++cycle) {
        double ms = 0;
        if (!bench.soakCycle(ms)) {
            std::fprintf(stderr, "service_timer: soak cycle %d: %s\n", cycle, bench.lastError().c_str());
            ++failures;
            continue;
        }
        cycleMs.push_back(ms);
    }
    const Leftovers after = bench.leftovers();
    std::printf("soak: %d install/start/stop/uninstall cycles, %d failed\n", options.soak, failures);
    if (!cycleMs.empty()) printSeries("one cycle", cycleMs);
    std::printf("services named %ls left: %zu\n", bench.runkoName().c_str(), after.services);
    std::printf("processes of %ls: %zu\n", bench.runkoExeName().c_str(), after.processes);
    const std::vector<std::wstring> given = bench.privateDirectoriesGiven();
    const size_t stillThere = size_t(std::count_if(given.begin(), given.end(), pathExists));
    std::printf("private temporary directories: %zu given to the children, %zu still there\n", given.size(),
                stillThere);
    // Each private directory's name was reserved with an empty file beside
    // it (<name>_dir<seconds> for <name>), which goes with the directory.
    size_t reservations = 0;
    for (const std::wstring& directory : given) {
        const std::wstring reserved = directory.substr(0, directory.rfind(L"_dir"));
        if (pathExists(reserved)) ++reservations;
    }
    std::printf("name-reserving empty files (rko*.tmp) still there: %zu\n", reservations);
    std::printf("directories in the services' TEMP: %zu before, %zu after\n", before.temporaryDirectories.size(),
                after.temporaryDirectories.size());
    std::printf("transcripts: %d stop lines received of %d starts\n", bench.stopLinesReceived(), bench.mainStarts());
    std::vector<std::wstring> newPipes;
    if (before.pipes && after.pipes) {
        for (const std::wstring& pipe : *after.pipes)
            if (!before.pipes->count(pipe)) newPipes.push_back(pipe);
        std::printf("pipes in \\\\.\\pipe\\: %zu before, %zu after, %zu new\n", before.pipes->size(),
                    after.pipes->size(), newPipes.size());
    } else {
        std::printf("pipes in \\\\.\\pipe\\: cannot be listed here (see the wineserver descriptors)\n");
    }
    std::vector<std::wstring> newDirectories;
    for (const std::wstring& directory : after.temporaryDirectories)
        if (!before.temporaryDirectories.count(directory)) newDirectories.push_back(directory);
    for (const std::wstring& directory : newDirectories) std::printf("  left: %ls\n", directory.c_str());
    for (const std::wstring& pipe : newPipes) std::printf("  left: pipe %ls\n", pipe.c_str());
    const bool clean = failures == 0 && after.services == 0 && after.processes == 0 && newDirectories.empty() &&
                       newPipes.empty() && bench.stopLinesReceived() == options.soak &&
                       given.size() == size_t(options.soak) && stillThere == 0;
    std::printf("%s\n", clean ? "soak: nothing left behind" : "soak: FAILED");
    return clean ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: service_timer [--cycles N] [--warmup N] [--soak N]\n");
        return 2;
    }
    Bench bench;
    if (!bench.prepare()) {
        std::fprintf(stderr, "service_timer: %s\n", bench.lastError().c_str());
        return 1;
    }
    const int result = options.soak > 0 ? runSoak(bench, options) : runBenchmark(bench, options);
    bench.cleanUp();
    return result;
}
