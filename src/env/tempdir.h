// The base temporary directory (a checked, writable directory that works in both
// 8-bit and UTF-16 form) and the private temporary directory below it.
#pragma once

#include <string>
#include <vector>

namespace runko::env {

// The private directory's access list: protected, full access for the built-in
// administrators, the owner and the local system.
inline constexpr const wchar_t* kPrivateDirSddl = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)";

// The 8-bit base temporary directory; ends the process with message 1015 when
// none can be found.
std::string tempDirectory();
// The UTF-16 base temporary directory; with failIfNone, message 1015 when none
// can be found, else an empty string.
std::wstring tempDirectoryW(bool failIfNone);

// A new unique file name ("rko" prefix) in the base temporary directory.
std::string reserveTempFileName();

// Creates the private temporary directory (up to 10 attempts) or ends the
// process with message 1009 and "7".
void createPrivateTempDir();
// Its 8-bit path; empty when none was created.
const std::string& privateTempDir();
// Forgets the private directory (nothing is removed at exit unless one is
// created afterwards).
void clearPrivateTempDir();
// Empties and removes the private directory (depth 1, logged), and deletes the
// reserved file its name was made from: an orderly exit's clean-up. When the
// directory stays (a file in it still open), the reserved file with the owner
// marker stays too, so a later process can remove both once this one is gone.
void removePrivateTempDir();
// Removes the private directory as an orderly exit does (its files, one level of
// subdirectories, the directory), without logging: called from the JVM's exit
// hook, when other threads may have been stopped while holding the log's lock.
void removePrivateTempDirQuietly();

// Points the diagnostic log at the base temporary directory (else "c:\\");
// start-up calls it before anything logs.
void useTempDirectoryForLog();

// The all-users application data folder (C:\ProgramData) as the shell knows
// it; empty when it cannot say.
std::wstring commonAppDataFolder();

// The Program Files folders (64- and 32-bit) as the shell knows them; those
// it cannot say are left out.
std::vector<std::wstring> programFilesFolders();

}  // namespace runko::env
