#include "jvmsearch/jvm_loading.h"

#include "core/config.h"
#include "core/launch_state.h"
#include "diag/log.h"
#include "env/environment.h"
#include "env/paths.h"
#include "jvmsearch/java_exe.h"
#include "platform/codepage.h"
#include "platform/win32.h"

namespace runko::jvmsearch {
namespace {

constexpr size_t kJvmSubdirectoryBuffer = 200;

// Sets PATH in the runtime library's copy and in the process environment. The
// runtime library's _putenv also writes the process environment (8-bit, and an
// empty value removes the variable), so it goes first and the UTF-16 value is
// set last, as it is: an old PATH comes back unchanged whatever it holds.
void setPath(const std::wstring& value, bool withSize, DWORD oldSize) {
    env::setRuntimeVariable("PATH", platform::toFileCodePage(value));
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

}  // namespace

HMODULE loadJvmForJavaExe(const std::string& executablePath) {
    diag::logMessage(L"Trying to load JVM-DLL from %S", executablePath);
    if (HMODULE library = loadJvmFromBinDir(executablePath)) return library;
    const std::string binDirectory = executablePath.substr(0, javaBinDirLength(executablePath));
    return loadJvmFromBinDir(binDirectory + "\\..\\jre\\bin\\java.exe");
}

HMODULE loadJvmFromBinDir(const std::string& executablePath) {
    const std::string binDirectory = executablePath.substr(0, javaBinDirLength(executablePath));
    void* cookie = env::addDllDirectory(binDirectory);
    preloadUcrtbase(binDirectory);

    // The size logged is the one the system reports for the old value, its
    // terminator included (0 when PATH is unset).
    const std::optional<std::wstring> oldValue = platform::environmentVariable(L"PATH");
    const DWORD oldSize = oldValue ? DWORD(oldValue->size() + 1) : 0;
    const std::wstring oldPath = oldValue.value_or(std::wstring());
    const std::wstring newPath = platform::fromFileCodePage(binDirectory) + L";" + oldPath;
    setPath(newPath, true, oldSize);

    HMODULE library = nullptr;
    std::string extra;
    core::configIntoBuffer(core::Key::JvmSubdirectory, extra, kJvmSubdirectoryBuffer);
    if (!extra.empty()) library = tryJvmDll(binDirectory, extra);
    for (const char* subdirectory : kJvmSubdirectories) {
        if (library) break;
        library = tryJvmDll(binDirectory, subdirectory);
    }
    if (!library) {
        env::removeDllDirectory(cookie);
        setPath(oldPath, false, 0);
    }
    return library;
}

HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory) {
    const std::string path = binDirectory + "\\" + subdirectory + "\\jvm.dll";
    const bool exists = env::pathExists(path);
    diag::logMessage(L"Trying %S (exists %d)", path, exists ? 1 : 0);
    HMODULE library = loadLibraryByPath(path);
    if (!library) {
        const DWORD error = GetLastError();
        if (exists) diag::logMessage(L"Failed with error code %d", error);
        return nullptr;
    }
    core::jvmSelection().binDirectory = binDirectory;
    return library;
}

void preloadUcrtbase(const std::string& binDirectory) {
    if (isWindows10OrLater()) return;
    const std::string ucrtbase = binDirectory + "\\ucrtbase.dll";
    if (!env::pathExists(ucrtbase)) return;
    diag::logMessage(L"Preloading ucrtbase.dll 4");
    std::wstring previous(env::kMaxPath, L'\0');
    const DWORD length = GetCurrentDirectoryW(DWORD(previous.size()), previous.data());
    previous.resize(length < previous.size() ? length : 0);
    SetCurrentDirectoryW(platform::fromFileCodePage(binDirectory).c_str());
    if (!LoadLibraryW(L"ucrtbase.dll") && !loadLibraryByPath(ucrtbase)) {
        diag::logMessage(L"Could not preload ucrtbase.dll");
    }
    if (!previous.empty()) SetCurrentDirectoryW(previous.c_str());
}

bool findCreateJavaVM(HMODULE library) {
    if (!library) return false;
    FARPROC entry = GetProcAddress(library, "JNI_CreateJavaVM");
    if (!entry) return false;
    core::jvmSelection().createJavaVm = reinterpret_cast<core::CreateJavaVmFunction>(reinterpret_cast<void*>(entry));
    return true;
}

}  // namespace runko::jvmsearch
