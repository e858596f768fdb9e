// Extraction throughput: a packaged runko.exe with one large included file,
// run with /run and the log on, against the system's own file copy of the same
// bytes. The extraction time comes from the log ("extracting files" to
// "extracting files done"), so start-up and clean-up are not counted; the copy
// is CopyFileW of a plain file holding the data. Medians over a few runs, and
// their ratio, all in one run.
//
//   extract_bench.exe [--mib N] [--runs N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/process.h"

using namespace runko::test;

using runko::bench::median;
using runko::bench::nowMs;

namespace {

// Milliseconds between the two log lines, from their "[s:ms] " prefixes.
std::optional<double> extractionMs(const std::wstring& logFile) {
    const std::optional<std::wstring> text = readUtf8File(logFile);
    if (!text) return std::nullopt;
    std::optional<double> start, done;
    for (const std::wstring& line : splitLines(*text)) {
        const auto parsed = parseLogLine(line);
        if (!parsed) continue;
        const double at = parsed->seconds * 1000.0 + parsed->milliseconds;
        if (parsed->message == L"extracting files") start = at;
        if (parsed->message == L"extracting files done") done = at;
    }
    if (!start || !done) return std::nullopt;
    return *done - *start;
}

bool writeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    size_t mib = 256;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--mib") == 0) mib = size_t(std::wcstoul(argv[i + 1], nullptr, 10));
        if (std::wcscmp(argv[i], L"--runs") == 0) runs = int(std::wcstol(argv[i + 1], nullptr, 10));
    }
    TempFolder folder;
    const std::wstring temp = folder.subfolder(L"temp");
    std::vector<uint8_t> data(mib << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 2654435761u >> 13);

    runko::format::OverlayTables tables = defaultTables(0);
    tables.config.push_back({2002, "1"});
    tables.config.push_back({2003, "big.bin"});
    const std::wstring exe = writePackagedExe(folder.path(), L"extract.exe", tables, {data});
    const std::wstring plain = folder.file(L"plain.bin");
    if (!writeFile(plain, data)) {
        std::fprintf(stderr, "cannot write %s\n", utf8(plain).c_str());
        return 1;
    }
    data.clear();
    data.shrink_to_fit();

    std::vector<double> extraction, copy;
    for (int run = 0; run < runs; ++run) {
        removeTree(temp);
        CreateDirectoryW(temp.c_str(), nullptr);
        ProcessOptions options;
        options.setEnvironment = {{L"TMP", temp}, {L"TEMP", temp}, {L"RUNKO_LOG", L"yes"}};
        options.timeoutMs = 600000;
        runProgram(exe, {L"/run"}, options);  // ends after extraction: no Java runtime is laid out
        if (auto ms = extractionMs(temp + L"\\osd_nlog_1.log")) extraction.push_back(*ms);

        const std::wstring target = folder.file(L"copy.bin");
        const double start = nowMs();
        CopyFileW(plain.c_str(), target.c_str(), FALSE);
        copy.push_back(nowMs() - start);
        DeleteFileW(target.c_str());
    }
    if (extraction.empty()) {
        std::fprintf(stderr, "no extraction time in the log\n");
        return 1;
    }
    const double e = median(extraction), c = median(copy);
    std::printf("included file: %zu MiB, %d runs\n", mib, runs);
    std::printf("extraction (median): %8.1f ms  %7.1f MiB/s\n", e, double(mib) * 1000.0 / std::max(e, 1.0));
    std::printf("CopyFileW  (median): %8.1f ms  %7.1f MiB/s\n", c, double(mib) * 1000.0 / std::max(c, 1.0));
    std::printf("ratio extraction / copy: %.2f\n", e / std::max(c, 0.001));
    return 0;
}
