/*
 * Judges and tidies paths by their characters alone, so a path need not exist to be asked about.
 * Where a rule has an 8-bit and a UTF-16 overload here, both run the same template and cannot
 * drift apart.
 */
#include "env/path_rules.h"

namespace runko::env {
namespace {

template <typename Char>
bool isRelativePathOf(std::basic_string_view<Char> path) {
    if (path.size() < 3) return true;
    // The longer minimum leaves three characters once the quote is gone, so the indices below stay
    // in range.
    if (path[0] == Char('"')) {
        if (path.size() < 4) return true;
        path.remove_prefix(1);
    }
    // "C:lib", "C:/lib" and "\lib" match neither form and count as relative.
    if (path[1] == Char(':') && path[2] == Char('\\')) return false;
    if (path[0] == Char('\\') && path[1] == Char('\\')) return false;
    return true;
}

template <typename Char>
bool isDriveRootOf(std::basic_string_view<Char> path) {
    if (path.size() < 2) return false;
    const std::basic_string_view<Char> rest = path.substr(1);
    static const Char root[] = {':', '\\', 0};
    static const Char rootDot[] = {':', '\\', '.', 0};
    static const Char rootDotDot[] = {':', '\\', '.', '\\', '.', 0};
    return rest == root || rest == rootDot || rest == rootDotDot;
}

template <typename Char>
void lowerAsciiLettersOf(std::basic_string<Char>& text) {
    for (Char& c : text) {
        if (c >= Char('A') && c <= Char('Z')) c = Char(c - 'A' + 'a');
    }
}

}  // namespace

bool isRelativePath(std::string_view path) { return isRelativePathOf(path); }
bool isRelativePath(std::wstring_view path) { return isRelativePathOf(path); }

// Compares with the last character kept, not the last one read, so a run of any length shrinks in
// one pass. From 0, "\\\srv\\a" becomes "\\srv\a".
void collapseBackslashes(std::wstring& text, size_t start) {
    if (text.size() <= start + 2) return;
    size_t out = start + 2;
    for (size_t in = start + 2; in < text.size(); ++in) {
        if (text[in] == L'\\' && text[out - 1] == L'\\') continue;
        text[out++] = text[in];
    }
    text.resize(out);
}

bool hasExeExtension(const std::string& path) {
    // Demands a character before the extension: ".exe" alone is refused.
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 4);
    lowerAsciiLetters(tail);
    return tail == ".exe";
}

bool isDriveRoot(std::string_view path) { return isDriveRootOf(path); }
bool isDriveRoot(std::wstring_view path) { return isDriveRootOf(path); }

void lowerAsciiLetters(std::string& text) { lowerAsciiLettersOf(text); }
void lowerAsciiLetters(std::wstring& text) { lowerAsciiLettersOf(text); }

}  // namespace runko::env
