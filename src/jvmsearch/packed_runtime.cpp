#include <windows.h>

#include "jvmsearch/packed_runtime.h"

#include <vector>

#include "core/messages.h"
#include "diag/console.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/paths.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/spawn.h"

namespace runko::jvmsearch {
namespace {

constexpr size_t kPackSuffixLength = 5;  // ".pack"

// The names matching the pattern, in the order the directory listing gives;
// collected first so that unpacking does not change the listing under way.
std::vector<std::string> matchingFileNames(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    platform::UniqueFind find(FindFirstFileW(platform::fromFileCodePage(pattern).c_str(), &entry));
    // A missing directory and one without a match both give an empty list, so a home without
    // lib\ext is no error.
    if (!find) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(platform::toFileCodePage(entry.cFileName));
    } while (FindNextFileW(find.get(), &entry));
    return names;
}

}  // namespace

void prepareRuntime(const std::string& home) {
    bool started = false;
    unpackPackedJars(home, "lib", started);
    unpackPackedJars(home, "lib\\ext", started);
    if (started) diag::logMessage(L"Unpacking JRE done");
}

void unpackPackedJars(const std::string& home, const std::string& subdirectory, bool& started) {
    for (const std::string& name : matchingFileNames(home + "\\" + subdirectory + "\\*.jar.pack")) {
        // Keeps the subtraction below from wrapping round on a name no longer than the suffix.
        // "rt.jar.pack" has 11 characters, and the first 6 give "rt.jar".
        if (name.size() <= kPackSuffixLength) continue;
        const std::string jarName = name.substr(0, name.size() - kPackSuffixLength);
        const std::string target = home + "\\" + subdirectory + "\\" + jarName;
        diag::logMessage(L"checking %S", target);
        if (env::pathExists(target)) continue;
        if (!started) {
            diag::logMessage(L"Unpacking JRE");
            diag::writeOut("Preparing JRE ...\n");
            started = true;
        }
        unpackJar(home, target + ".pack");
    }
}

void unpackJar(const std::string& home, const std::string& packedPath) {
    const std::string target = packedPath.substr(0, packedPath.size() - kPackSuffixLength);
    if (!env::pathExists(packedPath)) {
        diag::logMessage(L"pack path doesn't exists");
        return;
    }
    const std::string tool = home + "\\bin\\unpack200.exe";
    const std::string arguments = "-r \"" + packedPath + "\" \"" + target + "\"";
    diag::logMessage(L"%S", tool);
    diag::logMessage(L"%S", arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    std::wstring commandLine = platform::fromFileCodePage(arguments);
    const std::wstring toolPath = platform::fromFileCodePage(tool);
    const bool created = platform::createRetryingLostStarts([&] {
        return CreateProcessW(toolPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                              nullptr, nullptr, &startup, &info) != FALSE;
    });
    if (!created) {
        diag::logMessage(L"could not create unpack process");
        core::failWithMessage(core::Msg::CouldNotUnpackJvm);
    }
    platform::UniqueHandle process(info.hProcess), thread(info.hThread);
    diag::logMessage(L"waiting for unpack200 to finish");
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    diag::logMessage(L"unpack done");
    // The packed file is the only copy: it goes only once the tool succeeded
    // and its jar is there.
    if (exitCode != 0 || !env::pathExists(target)) {
        diag::logError(L"unpack200 failed (exit code %d); the packed file stays", exitCode);
        return;
    }
    if (!DeleteFileW(platform::fromFileCodePage(packedPath).c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) diag::logMessage(L"could not delete packed file (error %d)", error);
    }
}

}  // namespace runko::jvmsearch
