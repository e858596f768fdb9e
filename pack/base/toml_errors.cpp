#include "toml_errors.h"

namespace runko::pack {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The character at line/column (1-based), '\0' past the end; columns count
// bytes, as the library's do for ASCII text.
char characterAt(std::string_view text, int line, int column) {
    size_t at = 0;
    for (int l = 1; l < line && at < text.size(); ++l) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return '\0';
        at = end + 1;
    }
    at += size_t(column > 0 ? column - 1 : 0);
    return at < text.size() ? text[at] : '\0';
}

// The name in "cannot redefine existing integer 'a'".
std::string quotedName(std::string_view raw) {
    const size_t open = raw.find('\'');
    const size_t close = open == std::string_view::npos ? open : raw.find('\'', open + 1);
    return close == std::string_view::npos ? std::string() : std::string(raw.substr(open + 1, close - open - 1));
}

std::string ourWords(std::string_view raw, std::string_view text, int line, int column) {
    const char here = characterAt(text, line, column);
    const bool atLineEnd = here == '\0' || here == '\n' || here == '\r';
    if (contains(raw, "parsing string") &&
        (contains(raw, "end-of-file") || (contains(raw, "control characters") && atLineEnd))) {
        return "this string has no closing quote: end it on the same line (\"...\" or '...'), or write a text of "
               "several lines between \"\"\" and \"\"\"";
    }
    if (contains(raw, "unknown escape sequence")) {
        return "a backslash in a \"...\" string starts an escape sequence; for a Windows path double the backslash "
               "(\"C:\\\\ProgramData\\\\app\") or use single quotes ('C:\\ProgramData\\app')";
    }
    if (contains(raw, "cannot redefine existing table")) {
        return "the table '" + quotedName(raw) + "'" +
               " is defined twice; put all its settings under one header (or use [[...]] for a list of tables)";
    }
    if (contains(raw, "cannot redefine existing")) {
        return "the key '" + quotedName(raw) + "' is set twice in this table; keep one of them";
    }
    if (contains(raw, "expected '='")) {
        return "a key needs \"=\" and a value after it: write name = \"value\"";
    }
    if (contains(raw, "could not determine value type")) {
        return "this value is neither quoted text, a number, true or false, an array nor a table; put text in "
               "quotes: \"...\" (or '...' for a Windows path)";
    }
    return "";
}

}  // namespace

std::string explainTomlError(std::string_view raw, std::string_view text, int line, int column) {
    const std::string ours = ourWords(raw, text, line, column);
    if (ours.empty()) return "not valid TOML: " + std::string(raw);
    return ours + " (TOML: " + std::string(raw) + ")";
}

}  // namespace runko::pack
