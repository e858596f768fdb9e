// A service's crash folder: where the JVM writes its fatal error report
// (hs_err_pid<pid>.log) and heap dumps, instead of the working directory or
// the service account's temporary folder where nobody looks. It lies beside
// the service log and carries the service's name, so services installed from
// one package under different names keep their reports apart.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace runko::service {

// "<folder of the service log>\<executable's name without .exe>.<service name>.crash".
std::wstring crashFolderFor(const std::wstring& serviceLogPath, const std::wstring& exePath,
                            const std::wstring& serviceName);
struct ServiceLogInputs;
// The crash folder of the named service of this executable, beside its
// service log.
std::wstring crashFolder(const ServiceLogInputs& log, const std::wstring& serviceName);

// The name the JVM gives its error report ("hs_err_pid%p.log" with %p the
// process id) and the prefix of its heap dumps ("java_pid<pid>.hprof").
inline constexpr const wchar_t* kErrorReportPattern = L"hs_err_pid%p.log";
bool isCrashFileName(const std::wstring& name);

// A file of the crash folder as the pruning sees it.
struct CrashFile {
    std::wstring name;
    FILETIME lastWrite{};
};
// The names to delete so that `keep` crash files remain: the oldest first
// goes; names that are not crash files are never chosen.
std::vector<std::wstring> crashFilesBeyond(std::vector<CrashFile> files, int keep);

// Creates the folder if it is missing; false (and a log line) when it cannot.
bool prepareCrashFolder(const std::wstring& folder);
// The error report of the process with this id, when the JVM wrote one; empty otherwise.
std::wstring errorReportOf(const std::wstring& folder, DWORD processId);
// Deletes the oldest crash files beyond `keep`; links and folders are left alone.
void pruneCrashFolder(const std::wstring& folder, int keep);

}  // namespace runko::service
