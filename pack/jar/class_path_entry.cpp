#include "class_path_entry.h"

#include <cctype>

namespace runko::pack {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasClimbingPart(const std::string& entry) {
    size_t start = 0;
    for (size_t i = 0; i <= entry.size(); ++i) {
        if (i < entry.size() && !isSeparator(entry[i])) continue;
        if (entry.compare(start, i - start, "..") == 0) return true;
        start = i + 1;
    }
    return false;
}

bool hasControlCharacter(const std::string& entry) {
    for (char c : entry) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// "C:" followed by a separator at `at`.
bool isDriveRoot(const std::string& entry, size_t at) {
    return entry.size() > at + 2 && isLetter(entry[at]) && entry[at + 1] == ':' && isSeparator(entry[at + 2]);
}

}  // namespace

ClassPathEntry classifyClassPathEntry(const std::string& entry, bool windows) {
    using Kind = ClassPathEntryKind;
    if (entry.empty()) return {Kind::Empty, ""};
    if (hasControlCharacter(entry)) return {Kind::NotAPath, ""};
    if (hasClimbingPart(entry)) return {Kind::Climbing, ""};
    if (entry.size() >= 2 && isSeparator(entry[0]) && isSeparator(entry[1])) return {Kind::Network, ""};
    if (isDriveRoot(entry, 0) || (isSeparator(entry[0]) && isDriveRoot(entry, 1))) {
        if (!windows) return {Kind::NotAPath, ""};
        return {Kind::AbsoluteLocal, entry.substr(isSeparator(entry[0]) ? 1 : 0)};
    }
    if (entry.size() >= 2 && isLetter(entry[0]) && entry[1] == ':')
        return {windows ? Kind::Rooted : Kind::NotAPath, ""};
    if (entry.find(':') != std::string::npos) return {Kind::NotAPath, ""};  // a URL scheme, a stream name
    if (entry[0] == '\\') return {Kind::Rooted, ""};
    if (entry[0] == '/') return {windows ? Kind::Rooted : Kind::AbsoluteLocal, windows ? "" : entry};
    if (isSeparator(entry.back())) return {Kind::Folder, ""};
    return {Kind::Relative, entry};
}

const char* classPathEntryReason(ClassPathEntryKind kind) {
    switch (kind) {
        case ClassPathEntryKind::Empty:
            return "empty";
        case ClassPathEntryKind::Relative:
            return "a path relative to the jar";
        case ClassPathEntryKind::Folder:
            return "a folder, which is not packed";
        case ClassPathEntryKind::Climbing:
            return "a path that climbs out of the jar's folder with \"..\"";
        case ClassPathEntryKind::Network:
            return "a network path, which runko-pack never opens";
        case ClassPathEntryKind::Rooted:
            return "a path from the root of a drive not named, which runko-pack never opens";
        case ClassPathEntryKind::AbsoluteLocal:
            return "an absolute path on this machine";
        case ClassPathEntryKind::NotAPath:
            return "not a local file path (another URL scheme, a drive of another system or a control character), "
                   "which runko-pack never opens";
    }
    return "";
}

}  // namespace runko::pack
