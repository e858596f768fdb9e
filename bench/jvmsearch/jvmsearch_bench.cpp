// Cost of JVM discovery: checking a java.exe with a cold and a warm version
// cache, and searching a vendor registry key as the number of its runtimes
// grows. Run by bench/jvmsearch.sh; prints one line per measurement and the
// ratios.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/registry_sources.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "support/files.h"

using namespace runko;

namespace {

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Median of `rounds` timings of the action, in milliseconds.
double medianMs(int rounds, const std::function<void()>& prepare, const std::function<void()>& action) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        const double start = nowMs();
        action();
        times.push_back(nowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(platform::fromFileCodePage(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

void makeDirectories(const std::string& path) {
    for (size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
        CreateDirectoryW(platform::fromFileCodePage(path.substr(0, pos)).c_str(), nullptr);
    }
    CreateDirectoryW(platform::fromFileCodePage(path).c_str(), nullptr);
}

struct Workspace {
    std::string root;
    std::vector<std::string> executables;
    ~Workspace() {
        for (const std::string& exe : executables)
            RegDeleteTreeW(HKEY_CURRENT_USER, jvmsearch::versionCacheKey(exe).c_str());
        test::removeTree(platform::fromFileCodePage(root));
    }
};

void measureVersionCache(Workspace& space, const std::string& standinJava, int coldRounds, int warmRounds) {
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
        allPassed = jvmsearch::checkJavaExe(path, version, none, none, false) && allPassed;
    };
    const double cold = medianMs(
        coldRounds, [&] { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }, check);
    const double warm = medianMs(
        warmRounds, [] {}, check);
    std::printf("checkJavaExe, version cache cold (runs java.exe): %9.3f ms (median of %d)\n", cold, coldRounds);
    std::printf("checkJavaExe, version cache warm:                 %9.3f ms (median of %d)\n", warm, warmRounds);
    std::printf("cold/warm ratio: %.0fx%s\n", warm > 0 ? cold / warm : 0.0, allPassed ? "" : "  (SOME CHECKS FAILED)");
}

// A vendor key with n runtimes named 17.0.1 ... 17.0.n. With `onlyOldestValid`
// only 17.0.1 has a java.exe, so the search checks all n before it finds one.
void measureRegistry(Workspace& space, int n, bool onlyOldestValid, int rounds, double& baseline) {
    const std::wstring key = L"SOFTWARE\\runko-bench\\" + std::to_wstring(GetCurrentProcessId()) + L"\\JDK";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    const std::string base = space.root + "\\reg" + std::to_string(n) + (onlyOldestValid ? "o" : "a");
    for (int i = 1; i <= n; ++i) {
        const std::string home = base + "\\jdk" + std::to_string(i);
        if (i == 1 || !onlyOldestValid) {
            makeDirectories(home + "\\bin");
            std::string exe = home + "\\bin\\java.exe";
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
        RegSetValueExW(subkey, L"JavaHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(subkey);
    }
    std::string exe, version;
    const jvmsearch::VersionComponents none;
    bool found = true;
    const double ms = medianMs(
        rounds, [] {},
        [&] {
            found =
                jvmsearch::searchRegistryKey(key, jvmsearch::SubkeyLayout::JavaSoft, exe, version, none, none) && found;
        });
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\runko-bench\\" + std::to_wstring(GetCurrentProcessId())).c_str());
    if (n == 1) baseline = ms;
    std::printf("searchRegistryKey, %4d subkeys, %s: %9.3f ms  (%.1fx the 1-subkey search)%s\n", n,
                onlyOldestValid ? "only the oldest valid" : "all valid           ", ms,
                baseline > 0 ? ms / baseline : 0.0, found ? "" : "  (NOT FOUND)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: jvmsearch_bench <stand-in java.exe> [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    Workspace space;
    std::string root;
    env::canonicalPath(
        root,
        platform::toFileCodePage(std::wstring(temp) + L"rko-jvmsearch-bench-" + std::to_wstring(GetCurrentProcessId())),
        false);
    space.root = root;
    makeDirectories(space.root);

    measureVersionCache(space, argv[1], rounds, rounds * 20);
    for (bool onlyOldest : {false, true}) {
        double baseline = 0;
        for (int n : {1, 10, 100, 1000})
            measureRegistry(space, n, onlyOldest, n >= 1000 ? std::max(3, rounds / 3) : rounds, baseline);
    }
    return 0;
}
