// What runko-pack init makes of one entry of a jar's Class-Path attribute,
// decided from the text alone, before any file is looked at.
#pragma once

#include <string>

namespace runko::pack {

enum class ClassPathEntryKind {
    Empty,          // nothing to follow
    Relative,       // a file beside the jar or below its folder: packed
    Folder,         // ends with a separator: a folder, not packed
    Climbing,       // has a ".." part: refused
    Network,        // "//host/share/x.jar", "\\host\share\x.jar": never opened
    Rooted,         // "\x.jar", "C:x.jar" on Windows, "/x.jar" on Windows: never opened
    AbsoluteLocal,  // "/usr/share/java/x.jar", "C:/lib/x.jar" on Windows: left out unless asked for
    NotAPath,       // another URL scheme, a drive on Linux, ":" or a control character in it: never opened
};

struct ClassPathEntry {
    ClassPathEntryKind kind = ClassPathEntryKind::Empty;
    std::string path;  // the file to open for Relative and AbsoluteLocal ("/C:/x.jar" gives "C:/x.jar")
};

// `entry` is the decoded path of one Class-Path URL; `windows` picks the
// rules of the machine init runs on.
ClassPathEntry classifyClassPathEntry(const std::string& entry, bool windows);

// Why an entry of that kind is not packed, for a warning or an error
// ("a network path, which is never opened").
const char* classPathEntryReason(ClassPathEntryKind kind);

}  // namespace runko::pack
