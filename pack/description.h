// A service description (TOML) read into what the overlay holds: the
// configuration values by key, message texts, localized tables and the
// included files. Problems are collected as diagnostics with file and line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "overlay_format.h"

namespace runko::pack {

struct Diagnostic {
    std::string file;
    int line = 0;  // 0: no position
    int column = 0;
    std::string text;
    // A warning names what is likely a mistake but may work at run time;
    // `runko-pack build --strict` counts it as an error.
    bool warning = false;
};

// "file:line:column: error: text" (or "file: error: text" without a position);
// "warning:" for a warning.
std::string formatDiagnostic(const Diagnostic& diagnostic);

struct IncludedFile {
    std::string name;                  // 8-bit relative name, backslash as folder separator
    std::string source;                // as written in the description
    std::filesystem::path sourcePath;  // resolved against the description's folder
    uint64_t size = 0;                 // filled by checkIncludedSources
    int line = 0;
};

struct Position {
    int line = 0;
    int column = 0;
};

struct Description {
    std::string path;
    std::map<int32_t, std::string> config;       // table 1, 8-bit values
    std::map<int32_t, std::u16string> messages;  // replacements of default texts
    std::map<std::string, std::map<int32_t, std::u16string>> localized;
    std::vector<IncludedFile> files;
    std::map<int32_t, Position> positions;  // where the description sets each key
    // Whether the build adds runko-runtime.jar: java.include_runtime_jar,
    // and the description does not list that file itself.
    bool includeRuntimeJar = true;
    // Whether the text was read as TOML (within the nesting bound): what
    // reads it again, as runko-pack msi does for [installer], may then.
    bool readable = false;
};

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

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, also with an
// extension ("nul.txt"), and so do the console's CONIN$, CONOUT$ and the
// clock's CLOCK$: writing to one would not create a file.
bool isDeviceName(const std::string& part);

// Why a version condition ("*pattern" or "min-max") can never match, or ""
// when it can.
std::string versionConditionProblem(const std::string& condition);

// Format revision runko-pack writes into the first header value.
constexpr uint32_t kPackFormatRevision = 1;

}  // namespace runko::pack
