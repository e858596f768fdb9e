#include "service/crash_files.h"

#include <algorithm>
#include <memory>

#include "diag/decimal.h"
#include "diag/log.h"
#include "env/paths.h"
#include "platform/handles.h"
#include "service/service_files.h"
#include "service/service_inputs.h"
#include "service/supervision_config.h"

namespace runko::service {
namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool endsWith(const std::wstring& text, const wchar_t* suffix) {
    const size_t length = wcslen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool newerFirst(const CrashFile& a, const CrashFile& b) { return CompareFileTime(&a.lastWrite, &b.lastWrite) > 0; }

struct FindHandleCloser {
    void operator()(HANDLE find) const {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
};

// The plain files of the folder: links and folders are not listed, so the
// pruning can never reach through one.
std::vector<CrashFile> plainFilesOf(const std::wstring& folder) {
    std::vector<CrashFile> files;
    WIN32_FIND_DATAW data{};
    std::unique_ptr<void, FindHandleCloser> find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) return files;
    do {
        constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((data.dwFileAttributes & kNotPlain) == 0) files.push_back({data.cFileName, data.ftLastWriteTime});
    } while (FindNextFileW(find.get(), &data));
    return files;
}

}  // namespace

std::wstring crashFolderFor(const std::wstring& serviceLogPath, const std::wstring& exePath,
                            const std::wstring& serviceName) {
    return fileBesideServiceLog(serviceLogPath, exePath, serviceName, L".crash");
}

std::wstring crashFolder(const ServiceLogInputs& log, const std::wstring& serviceName) {
    return crashFolderFor(serviceLogPath(log), env::exePathW(), serviceName);
}

bool isCrashFileName(const std::wstring& name) {
    return (startsWith(name, L"hs_err_pid") && endsWith(name, L".log")) || startsWith(name, L"java_pid");
}

std::vector<std::wstring> crashFilesBeyond(std::vector<CrashFile> files, int keep) {
    files.erase(
        std::remove_if(files.begin(), files.end(), [](const CrashFile& file) { return !isCrashFileName(file.name); }),
        files.end());
    std::stable_sort(files.begin(), files.end(), newerFirst);
    std::vector<std::wstring> beyond;
    for (size_t i = keep > 0 ? size_t(keep) : 0; i < files.size(); ++i) beyond.push_back(files[i].name);
    return beyond;
}

bool prepareCrashFolder(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    diag::logError(L"could not create the crash folder %s (%d)", folder, error);
    return false;
}

std::wstring errorReportOf(const std::wstring& folder, DWORD processId) {
    const std::wstring path = folder + L"\\hs_err_pid" + diag::wideDecimal(processId) + L".log";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return path;
}

void pruneCrashFolder(const std::wstring& folder, int keep) {
    for (const std::wstring& name : crashFilesBeyond(plainFilesOf(folder), keep)) {
        const std::wstring path = folder + L"\\" + name;
        if (!DeleteFileW(path.c_str())) {
            const DWORD error = GetLastError();
            diag::logMessage(L"could not delete the old crash file %s (%d)", path, error);
        }
    }
}

}  // namespace runko::service
