/*
 * Helpers for end-to-end tests: they run the launcher in a controlled environment, build overlays
 * with chosen config entries or cut-off file data, and read back what a run left in its output,
 * log and folders. The table helpers take their tables by value and return the changed copy, so
 * calls can be nested and the caller's tables stay as they were.
 */
#include <windows.h>

#include "e2e_support.h"

#include <algorithm>

namespace runko::test {

ProcessOptions launcherOptions(const LauncherFolder& where) {
    ProcessOptions options;
    options.setEnvironment = {{L"TMP", where.temp}, {L"TEMP", where.temp}};
    // Log settings inherited from the machine running the tests would otherwise reach the launcher
    // and change its behaviour.
    options.removeEnvironment = {L"RUNKO_LOG", L"OSTRAND_LOG"};
    options.timeoutMs = 60000;
    return options;
}

ProcessResult runLauncher(const LauncherFolder& where, const std::wstring& exe,
                          const std::vector<std::wstring>& arguments,
                          const std::map<std::wstring, std::wstring>& extraEnvironment) {
    ProcessOptions options = launcherOptions(where);
    for (const auto& variable : extraEnvironment) {
        options.setEnvironment[variable.first] = variable.second;
        // A variable the test sets itself must leave the removal list, or it would be both set and
        // removed. Names are compared without case, as Windows treats them, so runko_log also
        // takes RUNKO_LOG off the list.
        options.removeEnvironment.erase(
            std::remove_if(options.removeEnvironment.begin(), options.removeEnvironment.end(),
                           [&](const std::wstring& name) {
                               return CompareStringOrdinal(name.c_str(), -1, variable.first.c_str(), -1, TRUE) ==
                                      CSTR_EQUAL;
                           }),
            options.removeEnvironment.end());
    }
    return runProgram(exe, arguments, options);
}

std::string withUnixLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only directly before a line feed; a lone one stays, so "\r\r\n"
        // becomes "\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string usageLine(const std::string& name) {
    // Ends in a bare line feed, so output with Windows line ends matches only after
    // withUnixLineEnds().
    return "Usage: " + name + ".exe /install | /uninstall | /stop | /start | /status | /run | /run-redirect\n";
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa". An
    // empty part counts once per position, the end included.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

format::OverlayTables withConfig(format::OverlayTables tables, ConfigKey key, const std::string& value) {
    // Removing the key first leaves exactly one entry for it, now last in the config, even if the
    // tables held duplicates.
    tables = withoutConfig(std::move(tables), key);
    tables.config.push_back({key.number, value});
    return tables;
}

format::OverlayTables withoutConfig(format::OverlayTables tables, ConfigKey key) {
    auto& config = tables.config;
    config.erase(std::remove_if(config.begin(), config.end(),
                                [key](const format::ConfigEntry& entry) { return entry.key == key.number; }),
                 config.end());
    return tables;
}

format::OverlayTables tablesAnnouncingOneIncludedFile() {
    // Sets only the count and the name; the file's length and bytes have to be appended after the
    // tables.
    return withConfig(withConfig(defaultTables(), Key::IncludedFileCount, "1"), Key::IncludedFileNames, "a.txt");
}

std::vector<uint8_t> overlayWithShortIncludedFile(const format::OverlayTables& tables, uint64_t promised,
                                                  size_t present) {
    std::vector<uint8_t> overlay = overlayBytes(tables);
    format::appendU64(overlay, promised);
    // Fills in `present` encoded 'x' bytes whatever the length before them says: promised 10 and
    // present 3 leave the data seven bytes short.
    overlay.insert(overlay.end(), present, uint8_t('x' ^ format::kIncludedFileXor));
    return overlay;
}

std::vector<std::wstring> logMessages(const std::wstring& folder, int number) {
    std::vector<std::wstring> messages;
    std::optional<std::wstring> log = readUtf8File(logFilePath(folder, number));
    // A log that cannot be read gives the same empty list as one without a parsable line, so an
    // empty result does not prove that the log exists.
    if (!log) return messages;
    for (const std::wstring& line : splitLines(*log)) {
        if (std::optional<LogLine> parsed = parseLogLine(line)) messages.push_back(parsed->message);
    }
    return messages;
}

std::vector<std::wstring> directoriesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const std::wstring& name : filesMatching(folder, L"*")) {
        const DWORD attributes = GetFileAttributesW((folder + L"\\" + name).c_str());
        // The failure value has all bits set, the directory bit included, so an entry whose
        // attributes cannot be read would pass as a directory without the first test.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(name);
    }
    return names;
}

}  // namespace runko::test
