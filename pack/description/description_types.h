// What a service description holds once read: the configuration values by
// key, message texts, localized tables and the included files, and the
// diagnostics that name what is wrong in it, with file and line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// Format revision runko-pack writes into the first header value.
constexpr uint32_t kPackFormatRevision = 1;

}  // namespace runko::pack
