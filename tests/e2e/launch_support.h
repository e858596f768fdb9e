// The launch end to end: a packaged runko.exe beside a stand-in Java runtime
// (tests/fixtures/standins) whose recording jvm.dll writes a transcript of
// everything the launcher hands it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "standins/transcript.h"
#include "support/test_paths.h"

// Kept in a namespace of their own: other end-to-end tests have helpers of the
// same names.
namespace runko::test::launch_e2e {

inline std::wstring standInFile(const wchar_t* name) { return binDirectory() + L"standins\\" + name; }

inline void copyStandIn(const wchar_t* name, const std::wstring& target) {
    ASSERT_TRUE(CopyFileW(standInFile(name).c_str(), target.c_str(), FALSE)) << utf8(target);
}

// <home>\bin\java.exe answering the version, javaw.exe, server\jvm.dll and jli.dll.
inline void layOutRuntime(const std::wstring& home, const std::string& version = "17.0.2",
                          const wchar_t* jvm = L"jvm.dll") {
    CreateDirectoryW(home.c_str(), nullptr);
    const std::wstring bin = home + L"\\bin";
    CreateDirectoryW(bin.c_str(), nullptr);
    CreateDirectoryW((bin + L"\\server").c_str(), nullptr);
    copyStandIn(L"java.exe", bin + L"\\java.exe");
    copyStandIn(L"java.exe", bin + L"\\javaw.exe");
    ASSERT_TRUE(writeTextFile(bin + L"\\java.exe.cfg", "exit=0\n---\nopenjdk version \"" + version +
                                                           "\" 2022-01-18\r\nOpenJDK Runtime Environment\r\n"));
    copyStandIn(jvm, bin + L"\\server\\jvm.dll");
    copyStandIn(L"jli.dll", bin + L"\\jli.dll");
}

// One run of a packaged executable that finds the stand-in runtime in the
// folder "jre" beside it.
struct LaunchRun {
    ProcessResult result;
    std::vector<std::string> transcript;
    std::vector<std::wstring> log;  // the diagnostic log's messages, without the "[s:ms] " prefix
};

class StandInLaunch {
public:
    StandInLaunch() {
        layOutRuntime(where.folder.file(L"jre"));
        tables = withConfig(withConfig(defaultTables(), Key::Flavour, "r"), Key::SearchSequence, "B.\\jre");
        setVmParameters("");
    }

    // Key 123, behind the option that names the transcript.
    void setVmParameters(const std::string& parameters) {
        tables =
            withConfig(tables, Key::VmParameters, "\"-Drunko.test.transcript=" + utf8(transcript) + "\" " + parameters);
    }
    void set(ConfigKey key, const std::string& value) { tables = withConfig(tables, key, value); }
    std::wstring file(const std::wstring& name) const { return where.folder.file(name); }
    std::string file8(const std::wstring& name) const { return utf8(file(name)); }
    std::wstring exePath() const { return where.folder.file(L"runkotest.exe"); }

    LaunchRun run(const std::vector<std::wstring>& arguments, std::map<std::wstring, std::wstring> environment = {},
                  const std::vector<std::vector<uint8_t>>& includedFiles = {}) {
        environment[L"RUNKO_LOG"] = L"yes";
        DeleteFileW(transcript.c_str());  // the stand-in appends: each run gets a transcript of its own
        const std::wstring exe = writePackagedExe(where.folder.path(), L"runkotest.exe", tables, includedFiles);
        LaunchRun run;
        run.result = runLauncher(where, exe, arguments, environment);
        if (auto bytes = readFileBytes(transcript)) {
            run.transcript = standin::transcriptLines(std::string(bytes->begin(), bytes->end()));
        }
        const std::vector<std::wstring> logs = logFilesIn(where.temp);
        if (!logs.empty()) {
            if (auto text = readUtf8File(where.temp + L"\\" + logs.back())) {
                for (const std::wstring& line : splitLines(*text)) {
                    if (auto parsed = parseLogLine(line)) run.log.push_back(parsed->message);
                }
            }
        }
        return run;
    }

    LauncherFolder where;
    std::wstring transcript = where.folder.file(L"transcript.txt");
    format::OverlayTables tables;
};

inline bool hasLine(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
inline std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
}

}  // namespace runko::test::launch_e2e
