#include <windows.h>

#include "env/included_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/overlay.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/tempdir.h"
#include "overlay_decode.h"
#include "overlay_format.h"
#include "platform/handles.h"

namespace runko::env {
namespace {

// Data is copied in chunks of this size: large enough to copy at disk speed,
// small enough that no file is ever held in memory.
constexpr DWORD kChunkSize = 1 << 20;

// Only the first directory level of a name is created; deeper ones must exist.
void createFirstLevelDirectory(const std::string& privateDir, const std::string& name) {
    const size_t slash = name.find('\\');
    if (slash == std::string::npos) return;
    const std::string directory = privateDir + "\\" + name.substr(0, slash);
    diag::logMessage(L"creating directory %S", directory);
    // Several files may share a directory, so finding it there already is no failure. Other
    // failures are only logged, since creating the file inside it then fails and ends the process.
    if (!CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        diag::logError(L"failed to create directory %S", directory);
    }
}

// Eight bytes at a time: the launcher is compiled for size, which leaves a
// byte loop unvectorised, and included files can be large.
void unmask(char* data, DWORD size) {
    constexpr uint64_t kMask = 0x0101010101010101ull * format::kIncludedFileXor;
    DWORD i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= kMask;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) data[i] = char(uint8_t(data[i]) ^ format::kIncludedFileXor);
}

// WriteFile may take fewer bytes than offered, so the loop goes on from what was taken. A
// successful call that wrote nothing counts as a failure, as the loop would otherwise never end.
bool writeChunk(HANDLE output, const char* data, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD written = 0;
        if (!WriteFile(output, data + done, size - done, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            diag::logError(L"WriteFile failed %d %d", size - done, error);
            return false;
        }
        done += written;
    }
    return true;
}

ExtractResult copyData(HANDLE executable, HANDLE output, long long size, std::vector<char>& buffer) {
    long long copied = 0;
    while (copied < size) {
        // The minimum is taken in 64 bits before narrowing. A size of 2,500,000 is read as
        // 1,048,576, 1,048,576 and 402,848 bytes, never reaching into the next file's size.
        const DWORD wanted = DWORD(std::min<long long>(size - copied, kChunkSize));
        DWORD got = 0;
        // At the end of the executable ReadFile succeeds with zero bytes, so a file cut short is
        // reported here instead of looping forever.
        if (!ReadFile(executable, buffer.data(), wanted, &got, nullptr) || got == 0) {
            const DWORD error = GetLastError();
            diag::logError(L"ReadFile failed %d %d %I64d", got, error, copied);
            return ExtractResult::ReadFailed;
        }
        unmask(buffer.data(), got);
        if (!writeChunk(output, buffer.data(), got)) return ExtractResult::WriteFailed;
        copied += got;
    }
    return ExtractResult::Ok;
}

ExtractResult copyOneFile(HANDLE executable, const std::string& outputPath, std::vector<char>& buffer) {
    const long long size = core::readLong(executable);
    diag::logMessage(L"extracting %S (size: %I64d)", outputPath, size);
    if (size <= 0) return ExtractResult::Ok;
    platform::UniqueFile output(
        CreateFileA(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output)
        core::failWithMessage(core::Msg::InternalError, std::string(core::internal_error::kCreateIncludedFile));
    return copyData(executable, output.get(), size, buffer);
}

// Cuts at the first dot, drops trailing blanks and upper-cases, because Windows still sees the
// device behind an extension: "com1 .log" becomes "com1 ", "com1" and then "COM1".
bool isDeviceName(std::string part) {
    part = part.substr(0, part.find('.'));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    for (char& c : part) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        if (part == device) return true;
    }
    return part.size() == 4 && (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0) && part[3] >= '1' &&
           part[3] <= '9';
}

bool isConfinedPart(const std::string& part) {
    // A leading, trailing or doubled separator produces an empty part, which is how absolute and
    // network paths are refused.
    if (part.empty() || part == "." || part == "..") return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    for (char c : part) {
        // The cast keeps bytes from 128 up, which are negative in a signed char, from passing for
        // control characters.
        if (uint8_t(c) < 32 || std::string("<>\"|?*:").find(c) != std::string::npos) return false;
    }
    return !isDeviceName(part);
}

uint32_t currentPosition(HANDLE file) {
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return uint32_t(position.QuadPart);
}

}  // namespace

// Every part has to pass by itself: "lib\..\a.jar" fails at its second part although it would end
// up inside the directory. An empty name is one empty part and fails too.
bool isConfinedIncludedName(const std::string& name) {
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("\\/", start);
        if (!isConfinedPart(name.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
            return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

ExtractResult extractIncludedFiles(const EnvironmentInputs& inputs, bool createPrivateDirectory) {
    diag::logMessage(L"extracting files");
    const int count = inputs.includedFileCount;
    diag::logMessage(L"Included files: %d", count);
    if (count <= 0) {
        if (createPrivateDirectory) clearPrivateTempDir();
        return ExtractResult::Ok;
    }
    if (createPrivateDirectory) createPrivateTempDir();

    platform::UniqueFile executable = core::openOwnExecutable();
    LARGE_INTEGER start{};
    start.QuadPart = core::tablesEndPosition();
    SetFilePointerEx(executable.get(), start, nullptr, FILE_BEGIN);

    const std::string privateDir = privateTempDir();
    std::vector<char> buffer(kChunkSize);
    for (std::string name : format::includedFileNames(count, inputs.includedFileNames)) {
        std::replace(name.begin(), name.end(), '/', '\\');  // one separator, as Windows reads both
        if (!isConfinedIncludedName(name)) {
            diag::logError(L"refusing the included file name %S: it does not name a file inside the private directory",
                           name);
            return ExtractResult::RefusedName;
        }
        createFirstLevelDirectory(privateDir, name);
        const std::string outputPath = privateDir + "\\" + name;
        const ExtractResult result = copyOneFile(executable.get(), outputPath, buffer);
        if (result != ExtractResult::Ok) {
            diag::logError(L"Failed to extract %S", outputPath);
            return result;
        }
    }
    core::setUnextractedPosition(currentPosition(executable.get()));
    diag::logMessage(L"extracting files done");
    return ExtractResult::Ok;
}

}  // namespace runko::env
