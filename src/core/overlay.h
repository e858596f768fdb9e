// Reading the configuration overlay behind the executable's PE image.
// Two passes: loadLaunchConfig (table 1, first thing the process does) and
// loadMessageTables (messages, locale, localized tables, where the included
// files begin). The fields are read by format/overlay_reader.h over the open
// file; every read failure ends the process through failWithText with the
// failing field's own text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/handles.h"

namespace runko::core {

void loadLaunchConfig();
void loadMessageTables();

// Opens the running executable for reading (fatal on failure).
platform::UniqueFile openOwnExecutable();
// Moves the file to the start of the overlay: the end of the raw data of the
// last entry of the section table.
void seekToOverlay(HANDLE file);

// Single fields at the file's current position, read by format/'s overlay
// reader with a single ReadFile call each; a failure ends the process with the
// field's own text ("Internal Error: readInt", ...).
int32_t readInt(HANDLE file);
int64_t readLong(HANDLE file);
int16_t readShort(HANDLE file);
std::string readString(HANDLE file);    // i32 byte length, then the bytes
std::wstring readWString(HANDLE file);  // i32 byte length (even), then UTF-16LE
void skipString(HANDLE file);

// File position just behind the last localized table (included files start here).
uint32_t tablesEndPosition();
// File position behind the last extracted included file; 0 when none.
uint32_t unextractedPosition();
void setUnextractedPosition(uint32_t position);

// The two stores, read-only after start-up. A value ends at its first zero byte.
const std::map<int32_t, std::string>& launchConfigStore();
const std::map<int32_t, std::wstring>& messageStore();

}  // namespace runko::core
