// Packaged launchers for end-to-end tests: a copy of the built runko.exe with a
// configuration overlay written through the shared format code, and damaged
// variants of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config_keys.h"
#include "message_ids.h"
#include "overlay_format.h"

namespace runko::test {

// Tests name keys and message ids as the launcher does.
using format::Key;
using format::Msg;

// A configuration key as the test helpers take it: a name (Key::MainClass), or
// a number for a key the launcher does not know.
struct ConfigKey {
    int32_t number;
    ConfigKey(Key key) : number(format::keyNumber(key)) {}
    ConfigKey(int32_t key) : number(key) {}
};

// The default English message table: ids 1000 to 1021 with the texts a
// packaging step writes, and an empty 20017 (the service description).
std::vector<format::MessageEntry> englishMessages();
// Its text for one id (empty for an id it does not carry).
std::u16string englishMessage(Msg id);

// Tables a packaging step would write for a console service with nothing
// else configured: the English messages, key 101 "runkotest" (service name)
// and key 107 (executable kind) as given.
format::OverlayTables defaultTables(int executableKind = 0);

// The bytes of the header and the three tables (appendTables).
std::vector<uint8_t> overlayBytes(const format::OverlayTables& tables);

// The built runko.exe cut at the end of its last section: where a packaging
// step puts the overlay. Read once per test process.
const std::vector<uint8_t>& launcherImage();

// Writes folder\fileName: the launcher image followed by the given bytes,
// exactly (no trailer is added). Returns the path; fails the test when the
// file cannot be written.
std::wstring writeLauncherWith(const std::wstring& folder, const std::wstring& fileName,
                               const std::vector<uint8_t>& overlay);

// Writes folder\fileName as the packaging step does: launcher image, tables,
// one record per included file, trailer. Returns the path.
std::wstring writePackagedExe(const std::wstring& folder, const std::wstring& fileName,
                              const format::OverlayTables& tables,
                              const std::vector<std::vector<uint8_t>>& includedFiles = {});

// Where things lie in the bytes of overlayBytes(tables), counted from the
// start of the overlay, for cutting or patching an overlay at a chosen point.
struct OverlayLayout {
    size_t magic = 0;
    size_t configCount = 0;               // C1
    std::vector<size_t> configEntries;    // each entry's key
    size_t messageCount = 0;              // C2
    std::vector<size_t> messageEntries;   // each entry's id (its length follows at +4, the text at +8)
    size_t localizedCount = 0;            // C3
    std::vector<size_t> localizedTables;  // each table's code length
    size_t end = 0;                       // behind the last localized table
};
OverlayLayout overlayLayout(const format::OverlayTables& tables);

// Overwrites 4 bytes at `at` with a little-endian value.
void patchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// UTF-16 literal helper: u"" texts for the tables from wide strings.
std::u16string u16(const std::wstring& text);

}  // namespace runko::test
