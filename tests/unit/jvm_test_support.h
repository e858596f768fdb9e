// Fixtures for the JVM discovery unit tests: a private folder of fake runtimes,
// registry keys removed after the test, and version cache entries that let a
// fake java.exe pass checkJavaExe without being run.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/version_cache.h"
#include "platform/codepage.h"
#include "support/files.h"

namespace runko::test {

// Search rules with the given bounds and nothing else switched on.
inline jvmsearch::SearchRules bounds(const jvmsearch::VersionComponents& minimum,
                                     const jvmsearch::VersionComponents& maximum) {
    jvmsearch::SearchRules rules;
    rules.minimum = minimum;
    rules.maximum = maximum;
    return rules;
}

// A name unique to this test and process: tests run in parallel on one prefix.
inline std::wstring uniqueTestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    return platform::fromFileCodePage(name) + L"." + std::to_wstring(GetCurrentProcessId());
}

// Removes the whole key (when it exists) at the start and at the end.
class ScratchKey {
public:
    ScratchKey(HKEY hive, std::wstring name) : hive_(hive), name_(std::move(name)) {
        RegDeleteTreeW(hive_, name_.c_str());
    }
    ~ScratchKey() { RegDeleteTreeW(hive_, name_.c_str()); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    const std::wstring& name() const { return name_; }
    HKEY hive() const { return hive_; }

private:
    HKEY hive_;
    std::wstring name_;
};

// Points HKEY_CURRENT_USER of this process at a scratch key until the end of
// the scope, so that a test can fill keys of fixed names (the located JVMs,
// the installations) that tests running beside it also read.
class PrivateCurrentUser {
public:
    explicit PrivateCurrentUser(const std::wstring& name) : scratch_(HKEY_CURRENT_USER, name) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ~PrivateCurrentUser() { RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }
    PrivateCurrentUser(const PrivateCurrentUser&) = delete;
    PrivateCurrentUser& operator=(const PrivateCurrentUser&) = delete;

private:
    ScratchKey scratch_;  // removed after the override has ended
};

inline void setRegistryValue(HKEY hive, const std::wstring& key, const std::wstring& value, DWORD type,
                             const void* data, DWORD size) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(handle, value.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(handle);
}

// A REG_SZ value with its terminating zero, as most writers store it.
inline void setRegistryText(HKEY hive, const std::wstring& key, const std::wstring& value, const std::wstring& text) {
    setRegistryValue(hive, key, value, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

inline void createRegistryKey(HKEY hive, const std::wstring& key) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(platform::fromFileCodePage(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

inline void createDirectories(const std::string& path) {
    for (size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
        CreateDirectoryW(platform::fromFileCodePage(path.substr(0, pos)).c_str(), nullptr);
    }
    CreateDirectoryW(platform::fromFileCodePage(path).c_str(), nullptr);
}

// A private folder (8-bit, lower case, as canonical paths are) removed after
// the test, together with the version cache entries of the runtimes made in it.
class RuntimeFolder {
public:
    RuntimeFolder() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        std::string canonical;
        env::canonicalPath(canonical, platform::toFileCodePage(std::wstring(temp) + L"rko-jvm-" + uniqueTestName()),
                           false);
        path_ = canonical;
        removeTree(platform::fromFileCodePage(path_));
        createDirectories(path_);
    }
    ~RuntimeFolder() {
        for (const std::string& exe : executables_) {
            RegDeleteTreeW(HKEY_CURRENT_USER, jvmsearch::versionCacheKey(exe).c_str());
        }
        removeTree(platform::fromFileCodePage(path_));
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string sub(const std::string& relative) const { return path_ + "\\" + relative; }

    // "<home>\bin\java.exe" with arbitrary content; the home is created.
    std::string fakeJava(const std::string& home, const std::string& content = "not a real program") {
        const std::string exe = home + "\\bin\\java.exe";
        createDirectories(home + "\\bin");
        EXPECT_TRUE(writeFile(exe, content));
        executables_.push_back(exe);
        return exe;
    }
    // A fake java.exe that checkJavaExe believes to be an x86-64 runtime of the
    // version: its version cache entry is written with the file's time.
    std::string cachedJava(const std::string& home, const std::string& version,
                           uint16_t machine = jvmsearch::kMachineX64) {
        const std::string exe = fakeJava(home);
        FILETIME time{};
        EXPECT_TRUE(env::findFile(exe, &time));
        jvmsearch::writeVersionCache(exe, time, version, machine);
        return exe;
    }
    // Remember a path whose cache entry a test may create.
    void forgetCacheOf(const std::string& exe) { executables_.push_back(exe); }

private:
    std::string path_;
    std::vector<std::string> executables_;
};

}  // namespace runko::test
