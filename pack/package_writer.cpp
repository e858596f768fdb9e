#include "package_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "overlay_format.h"
#include "text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace runko::pack {

namespace fs = std::filesystem;

namespace {

// The temporary output: created exclusively next to the output (so the final
// rename stays on one file system) and removed unless committed.
struct TempOutput {
    fs::path path;
    bool committed = false;

    ~TempOutput() {
        if (!path.empty() && !committed) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
};

bool createExclusive(const fs::path& path) {
#ifdef _WIN32
    // CREATE_NEW: the C runtime's "x" mode is not known to every msvcrt.dll.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
#else
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return false;
    std::fclose(file);
    return true;
#endif
}

bool createTempOutput(const fs::path& output, TempOutput& temp) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path candidate =
            output.parent_path() / ("." + output.filename().u8string() + ".tmp" + std::to_string(random() % 1000000));
        if (createExclusive(candidate)) {
            temp.path = candidate;
            return true;
        }
    }
    return false;
}

bool copyBytes(std::istream& in, std::ostream& out, uint64_t count) {
    std::vector<char> chunk(format::kStreamChunkSize);
    while (count > 0 && out) {
        const size_t n = size_t(std::min<uint64_t>(count, chunk.size()));
        in.read(chunk.data(), std::streamsize(n));
        if (size_t(in.gcount()) != n) return false;
        out.write(chunk.data(), std::streamsize(n));
        count -= n;
    }
    return bool(out);
}

struct Launcher {
    std::ifstream in;
    uint64_t size = 0;
    uint64_t imageEnd = 0;
};

bool openLauncher(const std::string& path, Launcher& launcher, BuildReport& report, std::string& error) {
    launcher.in.open(fs::u8path(path), std::ios::binary);
    if (!launcher.in) {
        error = "cannot open the launcher";
        return false;
    }
    launcher.in.seekg(0, std::ios::end);
    launcher.size = uint64_t(launcher.in.tellg());
    if (!format::overlayOffset(launcher.in, launcher.size, launcher.imageEnd)) {
        error = "the launcher is not a Windows executable (no valid PE headers)";
        return false;
    }
    if (launcher.imageEnd > launcher.size) {
        error = "the launcher is cut short: its last section ends at offset " + std::to_string(launcher.imageEnd) +
                " but the file has " + std::to_string(launcher.size) + " bytes";
        return false;
    }
    report.launcherBytes = launcher.imageEnd;
    report.droppedBytes = launcher.size - launcher.imageEnd;
    if (report.droppedBytes >= 4) {
        uint8_t magic[4] = {};
        launcher.in.clear();
        launcher.in.seekg(std::streamoff(launcher.imageEnd));
        launcher.in.read(reinterpret_cast<char*>(magic), 4);
        const uint32_t value =
            uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 | uint32_t(magic[3]) << 24;
        report.replacedOverlay = value == format::kOverlayMagic;
    }
    launcher.in.clear();
    launcher.in.seekg(0);
    return true;
}

uint32_t get32(const std::vector<char>& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Copies the launcher's image. When the bytes left out behind it held the COFF
// symbol table (an unstripped build), the header's pointer to that table is
// cleared in the copy, so that no tool reads the overlay as symbols.
bool copyLauncherImage(Launcher& launcher, std::ostream& out) {
    std::vector<char> head(size_t(std::min<uint64_t>(launcher.imageEnd, 4096)));
    launcher.in.read(head.data(), std::streamsize(head.size()));
    if (size_t(launcher.in.gcount()) != head.size()) return false;
    const size_t pe = head.size() >= 64 ? get32(head, 60) : head.size();
    if (pe + 20 <= head.size() && get32(head, pe + 12) >= launcher.imageEnd && get32(head, pe + 12) != 0) {
        std::fill(head.begin() + std::ptrdiff_t(pe + 12), head.begin() + std::ptrdiff_t(pe + 20), '\0');
    }
    out.write(head.data(), std::streamsize(head.size()));
    return copyBytes(launcher.in, out, launcher.imageEnd - head.size());
}

bool writeFiles(const Description& description, std::ostream& out, std::vector<Diagnostic>& diagnostics) {
    for (const IncludedFile& file : description.files) {
        std::ifstream in(file.sourcePath, std::ios::binary);
        std::string error;
        if (!in) {
            error = "cannot open the source";
        } else if (format::writeIncludedFile(out, in, file.size, error) && in.peek() != std::char_traits<char>::eof()) {
            error = "the source grew while it was packed";
        }
        if (!error.empty()) {
            diagnostics.push_back(
                {description.path, file.line, 1,
                 "included file " + latin1ToUtf8(file.name) + " (" + file.sourcePath.u8string() + "): " + error});
            return false;
        }
    }
    return true;
}

}  // namespace

bool writePackage(const Description& description, const std::string& launcherPath, const std::string& outputPath,
                  BuildReport& report, std::vector<Diagnostic>& diagnostics) {
    report = BuildReport{};
    const auto fail = [&](const std::string& file, const std::string& text) {
        diagnostics.push_back({file, 0, 0, text});
        return false;
    };
    Launcher launcher;
    std::string error;
    if (!openLauncher(launcherPath, launcher, report, error)) return fail(launcherPath, error);

    std::vector<uint8_t> tables;
    format::appendTables(tables, overlayTables(description));
    uint64_t total = launcher.imageEnd + tables.size();
    for (const IncludedFile& file : description.files) total += 8 + file.size;
    if (total > kMaxPackagedSize) {
        return fail(description.path, "the packaged executable would reach offset " + std::to_string(total) +
                                          "; the launcher reads its overlay and included files only below 2 GiB");
    }
    std::vector<uint8_t> trailer;
    format::appendTrailer(trailer);
    report.totalBytes = total + trailer.size();

    const fs::path output = fs::u8path(outputPath);
    TempOutput temp;
    if (!createTempOutput(fs::absolute(output), temp)) {
        return fail(outputPath, "cannot create a temporary file in the output's folder");
    }
    {
        std::ofstream out(temp.path, std::ios::binary | std::ios::trunc);
        if (!out || !copyLauncherImage(launcher, out)) return fail(launcherPath, "copying the launcher failed");
        out.write(reinterpret_cast<const char*>(tables.data()), std::streamsize(tables.size()));
        if (!writeFiles(description, out, diagnostics)) return false;
        format::writeTrailer(out);
        out.close();
        if (!out) return fail(outputPath, "writing the output failed (disk full?)");
    }
    std::error_code ec;
    fs::permissions(temp.path, fs::status(fs::u8path(launcherPath)).permissions(), ec);
    fs::rename(temp.path, output, ec);
    if (ec) return fail(outputPath, "cannot move the finished output into place: " + ec.message());
    temp.committed = true;
    return true;
}

}  // namespace runko::pack
