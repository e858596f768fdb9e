#include "temp_output.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <ext/stdio_filebuf.h>
#else
#include <unistd.h>
#endif

namespace runko::pack {

namespace fs = std::filesystem;

namespace {

// The one temporary file of the process, as the interrupt handler removes it.
// A fixed buffer: the handler may neither allocate nor take locks.
#ifdef _WIN32
wchar_t g_pendingPath[32768];
#else
char g_pendingPath[4096];
#endif
volatile std::sig_atomic_t g_pending = 0;

// A work folder of the build (runko-pack msi's) and the files it may hold,
// named in advance: the handler deletes them and then the folder.
constexpr int kMaxFolderFiles = 8;
constexpr size_t kMaxFolderPath = 4096;
#ifdef _WIN32
wchar_t g_folderFiles[kMaxFolderFiles][kMaxFolderPath];
wchar_t g_folder[kMaxFolderPath];
#else
char g_folderFiles[kMaxFolderFiles][kMaxFolderPath];
char g_folder[kMaxFolderPath];
#endif
volatile std::sig_atomic_t g_folderFileCount = 0;
volatile std::sig_atomic_t g_folderPending = 0;

void removePendingFolder() {
    if (!g_folderPending) return;
    for (int i = 0; i < g_folderFileCount; ++i) {
#ifdef _WIN32
        DeleteFileW(g_folderFiles[i]);
#else
        unlink(g_folderFiles[i]);
#endif
    }
#ifdef _WIN32
    RemoveDirectoryW(g_folder);
#else
    rmdir(g_folder);
#endif
}

#ifdef _WIN32
// Runs on a thread of its own. The file is held only by the writer's handle,
// opened with delete sharing, so deleting it here succeeds while the writer
// still writes. The process then ends as Windows' default handler ends it
// (Wine's default handler would report success), at once: the writer must not
// go on, and nothing is left to flush.
BOOL WINAPI removeOnInterrupt(DWORD) {
    if (g_pending) DeleteFileW(g_pendingPath);
    removePendingFolder();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void installInterruptHandler() {
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(removeOnInterrupt, TRUE) != 0;
}
#else
extern "C" void removeOnSignal(int signalNumber) {
    if (g_pending) unlink(g_pendingPath);
    removePendingFolder();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installInterruptHandler() {
    static bool installed = false;
    if (installed) return;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, removeOnSignal);
    installed = true;
}
#endif

bool rememberPending(const fs::path& path) {
    const auto& native = path.native();
    if (native.size() >= sizeof g_pendingPath / sizeof g_pendingPath[0]) return false;
    std::memcpy(g_pendingPath, native.c_str(), (native.size() + 1) * sizeof native[0]);
    g_pending = 1;
    return true;
}

fs::path candidateName(const fs::path& output, std::random_device& random) {
    return output.parent_path() / ("." + output.filename().u8string() + ".tmp" + std::to_string(random() % 1000000));
}

// Copies a path into a fixed buffer for the handler; false when it does not fit.
template <typename Char>
bool copyPath(const fs::path& path, Char (&buffer)[kMaxFolderPath]) {
    const auto& native = path.native();
    if (native.size() >= kMaxFolderPath) return false;
    std::memcpy(buffer, native.c_str(), (native.size() + 1) * sizeof native[0]);
    return true;
}

}  // namespace

bool rememberPendingFolder(const fs::path& folder, const std::vector<std::string>& fileNames) {
    installInterruptHandler();
    g_folderPending = 0;
    if (fileNames.size() > size_t(kMaxFolderFiles) || !copyPath(folder, g_folder)) return false;
    int count = 0;
    for (const std::string& name : fileNames) {
        if (!copyPath(folder / fs::u8path(name), g_folderFiles[count])) return false;
        ++count;
    }
    g_folderFileCount = count;
    g_folderPending = 1;
    return true;
}

void forgetPendingFolder() { g_folderPending = 0; }

#ifdef _WIN32
// CreateFileW with CREATE_NEW (the C runtime's "x" mode is not known to every
// msvcrt.dll) and FILE_SHARE_DELETE (so the interrupt handler can delete it),
// handed to a C++ stream.
struct TempOutput::Stream {
    std::FILE* file = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer;
    std::unique_ptr<std::ostream> out;

    bool open(const fs::path& path) {
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const int descriptor = _open_osfhandle(intptr_t(handle), _O_BINARY | _O_WRONLY);
        if (descriptor < 0) {
            CloseHandle(handle);
            return false;
        }
        file = _fdopen(descriptor, "wb");
        if (!file) {
            _close(descriptor);
            return false;
        }
        buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file, std::ios::out | std::ios::binary);
        out = std::make_unique<std::ostream>(buffer.get());
        return true;
    }
    bool close() {
        if (!file) return true;
        out->flush();
        bool good = bool(*out);
        out.reset();
        buffer.reset();
        good = std::fclose(file) == 0 && good;
        file = nullptr;
        return good;
    }
    ~Stream() { close(); }
};
#else
struct TempOutput::Stream {
    std::unique_ptr<std::ofstream> out;

    bool open(const fs::path& path) {
        std::FILE* probe = std::fopen(path.c_str(), "wbx");
        if (!probe) return false;
        std::fclose(probe);
        out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        return bool(*out);
    }
    bool close() {
        if (!out || !out->is_open()) return true;
        out->close();
        return bool(*out);
    }
};
#endif

TempOutput::TempOutput() = default;

bool TempOutput::create(const fs::path& output) {
    installInterruptHandler();
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate = candidateName(output, random);
        auto state = std::make_unique<Stream>();
        if (!state->open(candidate)) continue;
        path_ = candidate;
        if (!rememberPending(path_)) return false;  // the destructor removes it
        streamState_ = std::move(state);
        stream_ = streamState_->out.get();
        return true;
    }
    return false;
}

bool TempOutput::close() { return !streamState_ || streamState_->close(); }

bool TempOutput::commit(const fs::path& output, std::error_code& ec) {
    if (!close()) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    fs::rename(path_, output, ec);
    if (ec) return false;
    g_pending = 0;
    committed_ = true;
    return true;
}

TempOutput::~TempOutput() {
    if (path_.empty() || committed_) return;
    close();
    g_pending = 0;
    std::error_code ignored;
    fs::remove(path_, ignored);
}

}  // namespace runko::pack
