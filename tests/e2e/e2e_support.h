// What the end-to-end tests of the launcher share: a test's own folder with a
// base temporary directory in it, and running a packaged executable there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/packaged_exe.h"
#include "support/process.h"

namespace runko::test {

// A folder for one test: packaged executables go to its root, and "temp" is
// the launcher's base temporary directory (TMP and TEMP of the child), so the
// diagnostic log and the private directory land there and nowhere else.
struct LauncherFolder {
    TempFolder folder;
    std::wstring temp = folder.subfolder(L"temp");
};

// The child's environment for a launcher run: TMP and TEMP point to the
// folder's temp, the log switches are removed (a test turns them on itself).
ProcessOptions launcherOptions(const LauncherFolder& where);

// Runs an executable with the arguments under launcherOptions plus the given
// extra variables.
ProcessResult runLauncher(const LauncherFolder& where, const std::wstring& exe,
                          const std::vector<std::wstring>& arguments,
                          const std::map<std::wstring, std::wstring>& extraEnvironment = {});

// A text stream's line ends as LF: the runtime writes CR LF to a pipe.
std::string withUnixLineEnds(const std::string& text);

// How often `part` occurs in `text` (overlapping occurrences counted).
size_t occurrences(const std::string& text, const std::string& part);

// The usage line the launcher prints for an executable named `name`.exe.
std::string usageLine(const std::string& name);

// Sets (replacing) or removes one key of table 1.
format::OverlayTables withConfig(format::OverlayTables tables, ConfigKey key, const std::string& value);
format::OverlayTables withoutConfig(format::OverlayTables tables, ConfigKey key);

// The default tables with one included file announced (keys 2002 and 2003,
// "a.txt"). Behind such tables the tests put a broken included-file block, to
// reach errors raised after the whole configuration was read: /run extracts
// the included files first.
format::OverlayTables tablesAnnouncingOneIncludedFile();

// The bytes of a packaged executable's overlay whose included-file record
// promises `promised` bytes and carries `present` of them.
std::vector<uint8_t> overlayWithShortIncludedFile(const format::OverlayTables& tables, uint64_t promised,
                                                  size_t present);

// The messages of the log osd_nlog_N.log in a folder: its "[s:ms] " lines
// without the prefix, in order; empty when there is no such log.
std::vector<std::wstring> logMessages(const std::wstring& folder, int number = 1);

// The directories in a folder (the private temporary directory is one).
std::vector<std::wstring> directoriesIn(const std::wstring& folder);

}  // namespace runko::test
