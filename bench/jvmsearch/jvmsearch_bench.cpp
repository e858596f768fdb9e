// Cost of JVM discovery: checking a java.exe with a warm against a cold version
// cache, and searching a vendor registry key of 1000 runtimes against one of
// a single runtime. Run by bench/jvmsearch.sh and bench/all.sh; prints table
// rows of paired measurements (bench/bench_timing.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/registry_sources.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "support/files.h"

using namespace runko;

namespace {

using bench::nowMs;
using bench::printRow;

// The clock is read right around the call, so whatever the caller does to build the action
// beforehand stays out of the measured time.
double timedMs(const std::function<void()>& action) {
    const double start = nowMs();
    action();
    return nowMs() - start;
}

// Paths in this program are narrow strings in the file code page and are widened only for the
// Win32 calls. An existing file is replaced, and a short write counts as failure.
bool writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(platform::fromFileCodePage(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

// Creates each missing parent from the top down, then the folder itself. The search starts at
// index 3 to step over the drive root: for C:\a\b it finds the backslash at 4, creates C:\a, and
// the last call creates C:\a\b. A folder that already exists just makes its call fail, which is
// harmless here.
void makeDirectories(const std::string& path) {
    for (size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
        CreateDirectoryW(platform::fromFileCodePage(path.substr(0, pos)).c_str(), nullptr);
    }
    CreateDirectoryW(platform::fromFileCodePage(path).c_str(), nullptr);
}

// Owns what the measurements leave on disk and in the version cache. Every executable that gets a
// cache entry must be added to the list, because its key is derived from its path and removing the
// folder does not touch the registry.
struct Workspace {
    std::string root;
    std::vector<std::string> executables;
    ~Workspace() {
        for (const std::string& exe : executables)
            RegDeleteTreeW(HKEY_CURRENT_USER, jvmsearch::versionCacheKey(exe).c_str());
        test::removeTree(platform::fromFileCodePage(root));
    }
};

// Paired rounds: a check with the cache entry removed (it runs java.exe), then
// one with the entry it wrote.
void measureVersionCache(Workspace& space, const std::string& standinJava, int rounds) {
    const std::string home = space.root + "\\cache\\jdk";
    makeDirectories(home + "\\bin");
    std::string exe = home + "\\bin\\java.exe";
    CopyFileW(platform::fromFileCodePage(standinJava).c_str(), platform::fromFileCodePage(exe).c_str(), FALSE);
    writeFile(exe + ".cfg", "exit=0\n---\nopenjdk version \"17.0.2\" 2022-01-18\n");
    space.executables.push_back(exe);
    const std::wstring key = jvmsearch::versionCacheKey(exe);
    std::string version;
    const jvmsearch::VersionComponents none;
    bool allPassed = true;
    auto check = [&] {
        std::string path = exe;
        // The check is the left operand, so it still runs after an earlier failure; the other way
        // round, later rounds would time nothing.
        allPassed = jvmsearch::checkJavaExe(path, version, jvmsearch::SearchRules{}, false) && allPassed;
    };
    std::vector<double> cold, warm;
    for (int i = 0; i < rounds; ++i) {
        // The warm check of the previous round left an entry behind, so each round has to delete
        // it again to be cold.
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        cold.push_back(timedMs(check));
        warm.push_back(timedMs(check));
    }
    // The warm times come first, so a ratio below 1 is what the cache saves.
    printRow(std::string("java.exe check: warm version cache : cold (runs java.exe)") +
                 (allPassed ? "" : " (SOME CHECKS FAILED)"),
             warm, cold);
}

// A vendor key with n runtimes named 17.0.1 ... 17.0.n. With `onlyOldestValid`
// only 17.0.1 has a java.exe, so the search checks all n before it finds one.
std::wstring vendorKey(Workspace& space, int n, bool onlyOldestValid) {
    // The process id keeps concurrent runs apart, and the letter separates the two variants: n =
    // 1000 with all valid gives 1000a, with only the oldest valid 1000o. The folder below follows
    // the same pattern.
    const std::wstring key = L"SOFTWARE\\runko-bench\\" + std::to_wstring(GetCurrentProcessId()) + L"\\" +
                             std::to_wstring(n) + (onlyOldestValid ? L"o" : L"a") + L"\\JDK";
    const std::string base = space.root + "\\reg" + std::to_string(n) + (onlyOldestValid ? "o" : "a");
    for (int i = 1; i <= n; ++i) {
        const std::string home = base + "\\jdk" + std::to_string(i);
        // With only the oldest valid and n = 1000, the other 999 keys name folders that are never
        // created.
        if (i == 1 || !onlyOldestValid) {
            makeDirectories(home + "\\bin");
            std::string exe = home + "\\bin\\java.exe";
            // This is plain text and cannot be run, so the version has to come from the cache
            // entry written below, which carries the file's own time.
            writeFile(exe, "stand-in");
            FILETIME time{};
            env::findFile(exe, &time);
            jvmsearch::writeVersionCache(exe, time, "17.0." + std::to_string(i), jvmsearch::kMachineX64);
            space.executables.push_back(exe);
        }
        HKEY subkey = nullptr;
        const std::wstring name = key + L"\\17.0." + std::to_wstring(i);
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkey, nullptr);
        const std::wstring value = platform::fromFileCodePage(home);
        // The size is in bytes and includes the terminating null: a path of 20 characters is
        // stored as 42 bytes.
        RegSetValueExW(subkey, L"JavaHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(subkey);
    }
    return key;
}

// Paired rounds: a search of the 1-runtime key, then of the n-runtime key.
void measureRegistry(Workspace& space, int n, bool onlyOldestValid, int rounds) {
    const std::wstring small = vendorKey(space, 1, onlyOldestValid), large = vendorKey(space, n, onlyOldestValid);
    std::string exe, version;
    const jvmsearch::VersionComponents none;
    bool found = true;
    // Builds the action for one key. The closure keeps its own copy of the key, while the results
    // and the found flag are shared by all rounds; one failed search leaves the flag false for
    // good.
    auto search = [&](const std::wstring& key) {
        return [&, key] {
            found = jvmsearch::searchRegistryKey(key, jvmsearch::SubkeyLayout::JavaSoft, exe, version,
                                                 jvmsearch::SearchRules{}) &&
                    found;
        };
    };
    std::vector<double> one, many;
    for (int i = 0; i < rounds; ++i) {
        one.push_back(timedMs(search(small)));
        many.push_back(timedMs(search(large)));
    }
    // The large key is divided by the small one, so the ratio shows how much the search grows with
    // n.
    printRow("registry candidates, " + std::string(onlyOldestValid ? "only the oldest valid" : "all valid") + ": " +
                 std::to_string(n) + " : 1" + (found ? "" : " (NOT FOUND)"),
             many, one);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    // A count of 0 or one that is not a number becomes 1 round, so there is always a pair to
    // print.
    if (argc == 4 && std::string(argv[2]) == "--runs") rounds = std::max(1, std::atoi(argv[3]));
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: jvmsearch_bench <stand-in java.exe> [--runs N]\n");
        return 2;
    }
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // Declared before anything is created, so its destructor cleans up when main returns.
    Workspace space;
    std::string root;
    // The temporary path already ends in a backslash, so the folder name is appended directly. All
    // later paths, and the cache keys made from them, start from this canonical form.
    env::canonicalPath(
        root,
        platform::toFileCodePage(std::wstring(temp) + L"rko-jvmsearch-bench-" + std::to_wstring(GetCurrentProcessId())),
        false);
    space.root = root;
    makeDirectories(space.root);

    bench::printTableHeader();
    measureVersionCache(space, argv[1], rounds);
    for (bool onlyOldest : {false, true}) measureRegistry(space, 1000, onlyOldest, rounds);
    // The workspace does not cover the vendor keys. Both variants lie under the process id, so one
    // call removes them all.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\runko-bench\\" + std::to_wstring(GetCurrentProcessId())).c_str());
    return 0;
}
