// The overlay reader's parts below the two public passes: each pass on an open
// file. The launcher calls them through loadLaunchConfig and loadMessageTables;
// the unit tests call them on crafted files. The fields themselves are read by
// format/overlay_reader.h.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace runko::core {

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

}  // namespace runko::core
