// Extraction throughput: a packaged runko.exe with one large included file,
// run with /run and the log on, against the system's own file copy of the same
// bytes. The extraction time comes from the log ("extracting files" to
// "extracting files done"), so start-up and clean-up are not counted; the copy
// is CopyFileW of a plain file holding the data, right after each extraction.
// Prints one table row of the pairs (bench/bench_timing.h).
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
    // Enough pairs that two invocations agree: a single pair of a 256 MiB
    // file gave ratios from 0.78 to 2.08 on a loaded machine.
    size_t mib = 64;
    int runs = 11;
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
        const std::optional<double> ms = extractionMs(temp + L"\\osd_nlog_1.log");
        if (!ms) continue;  // reported below

        const std::wstring target = folder.file(L"copy.bin");
        const double start = nowMs();
        CopyFileW(plain.c_str(), target.c_str(), FALSE);
        copy.push_back(nowMs() - start);
        extraction.push_back(*ms);
        DeleteFileW(target.c_str());
    }
    if (extraction.size() != size_t(runs)) {
        std::fprintf(stderr, "no extraction time in the log of %zu of %d runs\n", size_t(runs) - extraction.size(),
                     runs);
        return 1;
    }
    runko::bench::printTableHeader();
    runko::bench::printRow("extraction of a " + std::to_string(mib) + " MiB included file : CopyFileW", extraction,
                           copy);
    return 0;
}
