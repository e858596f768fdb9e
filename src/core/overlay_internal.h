// The overlay reader's parts below the two public passes: each pass on an open
// file, the PE-header arithmetic, and the table matching. The launcher calls
// them through loadLaunchConfig and loadMessageTables; the unit tests call them
// on crafted files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace runko::core {

// File positions of the last section header's raw-data size and raw-data
// offset, for the PE header at peOffset with sectionCount sections and an
// optional header of optionalHeaderSize bytes. The arithmetic is 32-bit, as the
// file is moved with 32-bit signed distances.
struct LastSectionFields {
    int32_t rawSizeAt;
    int32_t rawOffsetAt;
};
LastSectionFields lastSectionFields(int32_t peOffset, int16_t sectionCount, int16_t optionalHeaderSize);

// Reads the magic (failing with "Internal Error: magic") and the three header
// values behind it.
void readOverlayHeader(HANDLE file);

// First pass on an open file: moves to the overlay, checks the header and
// replaces the launch configuration store with table 1.
void loadLaunchConfigFrom(HANDLE file);

// Second pass on an open file, the locale code coming from chooseLocale
// (selectLocale in the launcher): replaces the message store with table 2 and
// the matching localized tables, keeps the locale's language and country and
// records tablesEndPosition.
void loadMessageTablesFrom(HANDLE file, const std::function<void(std::string&)>& chooseLocale);

// Message boxes for executable kinds 1 and 5 (key 107), the console otherwise.
void applyErrorDisplayForExecutableKind();

// A localized table applies when its language code is a byte-wise,
// case-sensitive prefix of the locale code; the empty code applies to all.
bool localizedTableMatches(const std::string& tableCode, const std::string& localeCode);

}  // namespace runko::core
