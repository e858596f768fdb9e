#include "jvmsearch_support.h"

#include <algorithm>
#include <cwctype>

#include "support/test_paths.h"

namespace runko::test {
namespace {

const wchar_t* libraryFile(JvmLibrary jvm) {
    switch (jvm) {
        case JvmLibrary::Working:
            return L"jvm.dll";
        case JvmLibrary::Damaged:
            return L"jvm-damaged.dll";
        case JvmLibrary::NoCreate:
            return L"jvm-nocreate.dll";
        case JvmLibrary::MissingDependency:
            return L"jvm-missingdep.dll";
        case JvmLibrary::None:
            break;
    }
    return nullptr;
}

void copyStandIn(const wchar_t* name, const std::wstring& target) {
    const std::wstring source = binDirectory() + L"standins\\" + name;
    EXPECT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << utf8(source) << " -> " << utf8(target);
}

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

void createFolders(const std::wstring& path) {
    for (size_t at = 3; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == L'\\') CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
}

// Removes every version cache entry of an executable below the folder.
void forgetCachedRuntimesBelow(const std::wstring& folder) {
    const std::wstring root = L"SOFTWARE\\kelvara\\runko\\jvms2";
    std::wstring prefix = lowerCase(folder);
    std::replace(prefix.begin(), prefix.end(), L'\\', L'/');
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, root.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<std::wstring> doomed;
    wchar_t name[512];
    for (DWORD index = 0;; ++index) {
        DWORD length = 512;
        const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        if (lowerCase(name).rfind(prefix, 0) == 0) doomed.push_back(name);
    }
    RegCloseKey(key);
    for (const std::wstring& entry : doomed) RegDeleteTreeW(HKEY_CURRENT_USER, (root + L"\\" + entry).c_str());
}

}  // namespace

std::wstring layRuntime(const std::wstring& home, const RuntimeSpec& spec) {
    const std::wstring bin = home + L"\\bin";
    createFolders(bin);
    const std::wstring exe = bin + L"\\java.exe";
    copyStandIn(L"java.exe", exe);
    const std::string config = "exit=" + std::to_string(spec.exitCode) + "\ncounter=" + utf8(home) +
                               "\\starts.txt\n---\nopenjdk version \"" + spec.version +
                               "\" 2024-01-16\r\nOpenJDK Runtime Environment (build " + spec.version + ")\r\n";
    EXPECT_TRUE(writeTextFile(exe + L".cfg", config));
    if (const wchar_t* library = libraryFile(spec.jvm)) {
        createFolders(bin + L"\\" + spec.jvmSubdirectory);
        copyStandIn(library, bin + L"\\" + spec.jvmSubdirectory + L"\\jvm.dll");
    }
    return exe;
}

int javaStarts(const std::wstring& home) {
    const auto bytes = readFileBytes(home + L"\\starts.txt");
    if (!bytes) return 0;
    return int(std::count(bytes->begin(), bytes->end(), uint8_t('\n')));
}

std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    return text;
}

std::string messageShown(Msg id, const std::string& argument) {
    std::u16string text = englishMessage(id);
    const size_t at = text.find(u"{0}");
    if (at != std::u16string::npos) text.replace(at, 3, std::u16string(argument.begin(), argument.end()));
    return std::string(text.begin(), text.end());  // the English texts are ASCII
}

std::wstring versionCacheKeyOf(const std::wstring& exe) {
    std::wstring name = lowerCase(exe);
    std::replace(name.begin(), name.end(), L'\\', L'/');
    return L"SOFTWARE\\kelvara\\runko\\jvms2\\" + name;
}

FixedRegistryKeysLock::FixedRegistryKeysLock()
    : mutex_(CreateMutexW(nullptr, FALSE, L"Global\\runko-tests-fixed-registry-keys")) {
    EXPECT_NE(mutex_, nullptr);
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);  // an abandoned lock is taken over
}

FixedRegistryKeysLock::~FixedRegistryKeysLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

JvmSearchTest::~JvmSearchTest() {
    for (const auto& [hive, key, value] : values_) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
            RegDeleteValueW(handle, value.c_str());
            RegCloseKey(handle);
        }
    }
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) RegDeleteTreeW(it->first, it->second.c_str());
    forgetCachedRuntimesBelow(root);
}

const ProcessResult& JvmSearchTest::run() {
    const std::wstring exe = writePackagedExe(root, exeName, tables);
    ProcessOptions options = launcherOptions(where);
    for (const wchar_t* name : {L"JAVA_HOME", L"JDK_HOME", L"RUNKO_JAVA_HOME", L"OSTRAND_JAVA_HOME", L"_JAVA_OPTIONS",
                                L"JAVA_TOOL_OPTIONS", L"JDK_JAVA_OPTIONS", L"OSTRAND_LOG"}) {
        options.removeEnvironment.push_back(name);
    }
    options.setEnvironment[L"RUNKO_LOG"] = L"yes";
    for (const auto& [name, value] : environment) {
        options.setEnvironment[name] = value;
        options.removeEnvironment.erase(
            std::remove(options.removeEnvironment.begin(), options.removeEnvironment.end(), name),
            options.removeEnvironment.end());
    }
    if (!workingDirectory.empty()) options.workingDirectory = workingDirectory;
    result = runProgram(exe, {L"/run"}, options);
    lastLog_.clear();
    const std::vector<std::wstring> files = logFilesIn(where.temp);
    EXPECT_FALSE(files.empty()) << "no log written";
    if (!files.empty()) {
        const auto text = readUtf8File(where.temp + L"\\" + files.back());
        if (text) {
            for (const std::wstring& line : splitLines(*text)) {
                if (const auto parsed = parseLogLine(line)) lastLog_.push_back(parsed->message);
            }
        }
    }
    return result;
}

std::vector<std::wstring> JvmSearchTest::log() const { return lastLog_; }

bool JvmSearchTest::logged(const std::wstring& message) const { return logIndex(message) >= 0; }

int JvmSearchTest::logIndex(const std::wstring& message, int from) const {
    for (size_t i = size_t(std::max(from, 0)); i < lastLog_.size(); ++i) {
        if (lastLog_[i] == message) return int(i);
    }
    return -1;
}

void JvmSearchTest::expectLoaded(const std::wstring& exe) const {
    // The JVM that loaded is launched: the stand-in's main returns, the run ends with 0.
    EXPECT_EQ(result.exitCode, 0u) << result;
    EXPECT_TRUE(logged(L"launch done")) << result;
    EXPECT_TRUE(logged(L"Loading of JVM-DLL successful")) << result;
    // The library that loaded belongs to the executable that was validated.
    const int trying = logIndex(L"Trying to load JVM-DLL from " + lowerCase(exe));
    EXPECT_GE(trying, 0) << "not loaded from " << utf8(exe);
    EXPECT_GE(logIndex(L"Trying " + lowerCase(folderOf(exe)) + L"\\server\\jvm.dll (exists 1)", trying), trying);
    EXPECT_GT(logIndex(L"Loading of JVM-DLL successful", trying), trying);
}

void JvmSearchTest::setRegistryText(HKEY hive, const std::wstring& key, const std::wstring& value,
                                    const std::wstring& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    values_.emplace_back(hive, key, value);
}

void JvmSearchTest::createRegistryKey(HKEY hive, const std::wstring& key) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    keys_.emplace_back(hive, key);
}

}  // namespace runko::test
