#include "jvmsearch/jvm_loading.h"

#include <vector>

#include "core/launch_state.h"
#include "diag/log.h"
#include "env/environment.h"
#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "platform/codepage.h"
#include "platform/win32.h"

namespace runko::jvmsearch {
namespace {

// Sets PATH in the runtime library's copy and in the process environment, both
// in UTF-16 so that entries outside the ANSI code page survive. The runtime
// library's _wputenv also writes the process environment (an empty value
// removes the variable), so it goes first and the value is set last, as it
// is: an old PATH comes back unchanged whatever it holds.
void setPath(const std::wstring& value, bool withSize, DWORD oldSize) {
    env::setRuntimeVariableW(L"PATH", value);
    if (SetEnvironmentVariableW(L"PATH", value.c_str())) {
        if (withSize) {
            diag::logMessage(L"Setting PATH %d %s", oldSize, value);
        } else {
            diag::logMessage(L"Setting PATH %s", value);
        }
    } else {
        const DWORD error = GetLastError();
        diag::logMessage(L"Setting PATH %s failed with error %d", value, error);
    }
}

bool isWindows10OrLater() {
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion =
        ntdll ? reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!getVersion || getVersion(&info) != 0) {
        // The manifest declares Windows 10 support, so this reports the true version.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!GetVersionExW(&info)) return true;
#pragma GCC diagnostic pop
    }
    return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 4);
}

HMODULE loadLibraryByPath(const std::string& path) { return LoadLibraryW(platform::fromFileCodePage(path).c_str()); }

// The current directory, "" when it cannot be read.
std::wstring currentDirectory() {
    std::wstring directory(env::kMaxPath, L'\0');
    const DWORD length = GetCurrentDirectoryW(DWORD(directory.size()), directory.data());
    directory.resize(length < directory.size() ? length : 0);
    return directory;
}

// Loads a JVM library so that the libraries it needs are looked for in its own
// folder and the system's folders first and never in the launcher's current
// directory, where anyone who can write there could plant one. With DLL
// directories (key 154) the search is the library's folder, the system's
// folders and the registered directories (which hold the runtime's bin
// folder). Without, the library's folder takes the place of the executable's,
// and while it loads the runtime's bin folder is the current directory, so
// the search is: the library's folder, the system's folders, the bin folder,
// PATH. The empty DLL directory takes the current directory out of the
// search for later loads as well (Windows; Wine keeps it).
HMODULE loadJvmLibrary(const std::string& path, const std::string& binDirectory, bool addDllDirectories) {
    const std::wstring wide = platform::fromFileCodePage(path);
    if (addDllDirectories) {
        return LoadLibraryExW(wide.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    SetDllDirectoryW(L"");
    const std::wstring previous = currentDirectory();
    const bool moved = SetCurrentDirectoryW(platform::fromFileCodePage(binDirectory).c_str()) != FALSE;
    HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    if (moved && !previous.empty()) SetCurrentDirectoryW(previous.c_str());
    SetLastError(error);
    return library;
}

// Before Windows 10 a runtime's own ucrtbase.dll is loaded first.
void preloadUcrtbase(const std::string& binDirectory) {
    if (isWindows10OrLater()) return;
    const std::string ucrtbase = binDirectory + "\\ucrtbase.dll";
    if (!env::pathExists(ucrtbase)) return;
    diag::logMessage(L"Preloading ucrtbase.dll 4");
    const std::wstring previous = currentDirectory();
    SetCurrentDirectoryW(platform::fromFileCodePage(binDirectory).c_str());
    if (!LoadLibraryW(L"ucrtbase.dll") && !loadLibraryByPath(ucrtbase)) {
        diag::logMessage(L"Could not preload ucrtbase.dll");
    }
    if (!previous.empty()) SetCurrentDirectoryW(previous.c_str());
}

// The C runtime libraries a runtime carries in its bin folder, loaded by full
// path before its jvm.dll, as the JDK's own launcher does: the empty DLL
// directory takes the current directory out of the search on Windows, so the
// bin folder would otherwise be reached only through PATH, after an older
// copy in the system folder.
constexpr const char* kRuntimeCLibraries[] = {"vcruntime140.dll", "vcruntime140_1.dll", "msvcp140.dll"};

// The libraries loaded for one bin folder; unloaded again unless kept, so a
// runtime that is not taken leaves none of its libraries behind for the next
// one's jvm.dll to bind to by name.
class RuntimeCLibraries {
public:
    explicit RuntimeCLibraries(const std::string& binDirectory) {
        for (const char* name : kRuntimeCLibraries) {
            const std::string path = binDirectory + "\\" + name;
            if (!env::pathExists(path)) continue;
            HMODULE library =
                LoadLibraryExW(platform::fromFileCodePage(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (library) {
                diag::logMessage(L"Preloaded %S", path);
                loaded_.push_back(library);
            } else {
                const DWORD error = GetLastError();
                diag::logMessage(L"Could not preload %S (%d)", path, error);
            }
        }
    }
    ~RuntimeCLibraries() {
        if (kept_) return;
        const DWORD error = GetLastError();
        for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) FreeLibrary(*it);
        SetLastError(error);
    }
    RuntimeCLibraries(const RuntimeCLibraries&) = delete;
    RuntimeCLibraries& operator=(const RuntimeCLibraries&) = delete;
    void keep() { kept_ = true; }

private:
    std::vector<HMODULE> loaded_;
    bool kept_ = false;
};

}  // namespace

HMODULE loadJvmForJavaExe(const std::string& executablePath, const LoadSettings& load, core::JvmSelection& selection) {
    diag::logMessage(L"Trying to load JVM-DLL from %S", executablePath);
    if (HMODULE library = loadJvmFromBinDir(executablePath, load, selection)) return library;
    const std::string binDirectory = executablePath.substr(0, javaBinDirLength(executablePath));
    return loadJvmFromBinDir(binDirectory + "\\..\\jre\\bin\\java.exe", load, selection);
}

HMODULE loadJvmFromBinDir(const std::string& executablePath, const LoadSettings& load, core::JvmSelection& selection) {
    const std::string binDirectory = executablePath.substr(0, javaBinDirLength(executablePath));
    void* cookie = load.addDllDirectories ? env::addDllDirectory(binDirectory) : nullptr;
    preloadUcrtbase(binDirectory);
    RuntimeCLibraries runtimeLibraries(binDirectory);

    // The size logged is the one the system reports for the old value, its
    // terminator included (0 when PATH is unset).
    const std::optional<std::wstring> oldValue = platform::environmentVariable(L"PATH");
    const DWORD oldSize = oldValue ? DWORD(oldValue->size() + 1) : 0;
    const std::wstring oldPath = oldValue.value_or(std::wstring());
    const std::wstring newPath = platform::fromFileCodePage(binDirectory) + L";" + oldPath;
    setPath(newPath, true, oldSize);

    HMODULE library = nullptr;
    if (!load.jvmSubdirectory.empty()) library = tryJvmDll(binDirectory, load.jvmSubdirectory, load, selection);
    for (const char* subdirectory : kJvmSubdirectories) {
        if (library) break;
        library = tryJvmDll(binDirectory, subdirectory, load, selection);
    }
    if (!library) {
        env::removeDllDirectory(cookie);
        setPath(oldPath, false, 0);
    } else {
        runtimeLibraries.keep();
    }
    return library;
}

HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory, const LoadSettings& load,
                  core::JvmSelection& selection) {
    const std::string path = binDirectory + "\\" + subdirectory + "\\jvm.dll";
    const bool exists = env::pathExists(path);
    diag::logMessage(L"Trying %S (exists %d)", path, exists ? 1 : 0);
    HMODULE library = loadJvmLibrary(path, binDirectory, load.addDllDirectories);
    if (!library) {
        const DWORD error = GetLastError();
        if (exists) diag::logMessage(L"Failed with error code %d", error);
        return nullptr;
    }
    selection.binDirectory = binDirectory;
    return library;
}

bool findCreateJavaVM(HMODULE library, core::JvmSelection& selection) {
    if (!library) return false;
    FARPROC entry = GetProcAddress(library, "JNI_CreateJavaVM");
    if (!entry) return false;
    selection.createJavaVm = reinterpret_cast<core::CreateJavaVmFunction>(reinterpret_cast<void*>(entry));
    return true;
}

}  // namespace runko::jvmsearch
