// A service description (TOML) read into what the overlay holds: the
// configuration values by key, message texts, localized tables and the
// included files. Problems are collected as diagnostics with file and line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "description_types.h"
#include "overlay_format.h"

namespace runko::pack {

bool parseDescriptionFile(const std::string& path, Description& description, std::vector<Diagnostic>& diagnostics);
// `path` names the text in diagnostics; included sources resolve against its folder.
bool parseDescriptionText(const std::string& text, const std::string& path, Description& description,
                          std::vector<Diagnostic>& diagnostics);

// Checks that each included file's source is a regular file and records its size.
bool checkIncludedSources(Description& description, std::vector<Diagnostic>& diagnostics);

// Adds the files of `--include NAME=FILE` arguments (FILE relative to the
// current folder) behind the description's own; a bad or repeated name is
// an error.
bool addCommandLineFiles(Description& description, const std::vector<std::string>& includes,
                         std::vector<Diagnostic>& diagnostics);

// Whether the description carries the runtime jar itself: a [[files]] entry
// named runko-runtime.jar at the top of the private directory.
bool listsRuntimeJar(const Description& description);

// Adds runko-runtime.jar as the last included file when the description
// wants it and does not list it itself, taking the first candidate that is
// a file. Fails with a diagnostic naming the places looked at.
bool addRuntimeJar(Description& description, const std::vector<std::filesystem::path>& candidates,
                   std::vector<Diagnostic>& diagnostics);

// The overlay's tables: configuration in key order, the default messages with
// the description's replacements, the localized tables ordered by language
// code (so "pt" comes before "pt_BR" and the more specific table wins).
format::OverlayTables overlayTables(const Description& description);

}  // namespace runko::pack
