// End-to-end fixtures for JVM discovery: stand-in runtimes laid out in a test's
// folder, a packaged runko.exe run with /run and the diagnostic log on, and
// clean-up of what the runs leave in the registry.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"

namespace runko::test {

// MissingDependency: a jvm.dll that needs runko-absent.dll
// (standins\dependency\), which layRuntime does not lay out.
enum class JvmLibrary { Working, Damaged, NoCreate, MissingDependency, None };

struct RuntimeSpec {
    std::string version = "17.0.2";
    JvmLibrary jvm = JvmLibrary::Working;
    std::wstring jvmSubdirectory = L"server";
    int exitCode = 0;
};

// <home>\bin\java.exe (the stand-in, reporting the version), its .cfg with a
// counter file <home>\starts.txt, and <home>\bin\<subdirectory>\jvm.dll.
// Returns the java.exe path.
std::wstring layRuntime(const std::wstring& home, const RuntimeSpec& spec = {});
// How often the runtime's java.exe was started.
int javaStarts(const std::wstring& home);

// What the launcher logs for a path: its canonical form is lower case.
std::wstring lowerCase(std::wstring text);
// The 8-bit text of an English message with {0} replaced, as the console shows it.
std::string messageShown(Msg id, const std::string& argument = {});

// The version cache key of an executable below HKEY_CURRENT_USER.
std::wstring versionCacheKeyOf(const std::wstring& exe);

// Holds a machine-wide lock while a test uses the fixed registry keys that
// every type Y search reads (vendor keys, the located JVMs key): tests run in
// parallel on one Wine prefix.
class FixedRegistryKeysLock {
public:
    FixedRegistryKeysLock();
    ~FixedRegistryKeysLock();
    FixedRegistryKeysLock(const FixedRegistryKeysLock&) = delete;
    FixedRegistryKeysLock& operator=(const FixedRegistryKeysLock&) = delete;

private:
    HANDLE mutex_;
};

class JvmSearchTest : public testing::Test {
protected:
    LauncherFolder where;
    std::wstring root = where.folder.path();
    format::OverlayTables tables = defaultTables(0);  // errors on the console
    std::map<std::wstring, std::wstring> environment;
    std::wstring exeName = L"runkotest.exe";
    std::wstring workingDirectory;  // of the launcher; empty: the test's own
    ProcessResult result;

    ~JvmSearchTest() override;

    void configure(ConfigKey key, const std::string& value) { tables = withConfig(tables, key, value); }
    // Writes the executable (exeName) with the tables and runs it with /run and the log on;
    // the Java home variables of the caller are not passed on.
    const ProcessResult& run();
    // The messages of the last run's log.
    std::vector<std::wstring> log() const;
    bool logged(const std::wstring& message) const;
    // Position of the first line equal to the message at or after `from`; -1 when none.
    int logIndex(const std::wstring& message, int from = 0) const;
    // The runtime loaded: the JVM library was found and the run ended only
    // because launching is not built yet.
    void expectLoaded(const std::wstring& exe) const;

    std::wstring relative(const std::wstring& path) const { return root + L"\\" + path; }
    // Registry keys and values created by the test, removed at its end.
    void setRegistryText(HKEY hive, const std::wstring& key, const std::wstring& value, const std::wstring& text);
    void createRegistryKey(HKEY hive, const std::wstring& key);

private:
    std::vector<std::pair<HKEY, std::wstring>> keys_;
    std::vector<std::tuple<HKEY, std::wstring, std::wstring>> values_;
    std::vector<std::wstring> lastLog_;
};

}  // namespace runko::test
