#include "toml_reader.h"

#include <stdexcept>

#include "toml_errors.h"

namespace runko::pack {

namespace {

// Thrown by the library's checks; caught only in readTomlText.
struct TomlCheckFailure : std::logic_error {
    using std::logic_error::logic_error;
};

// Where the scan of the text stands.
struct Scan {
    std::string_view text;
    size_t at = 0;
    int line = 1;
    size_t lineStart = 0;

    bool done() const { return at >= text.size(); }
    char peek(size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }
    void advance() {
        if (text[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
        ++at;
    }
    bool fail(TomlProblem& problem, const std::string& what) const {
        problem.line = line;
        problem.column = int(at - lineStart) + 1;
        problem.text = what;
        return true;
    }
};

bool isAscii(char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBareKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

const char kOutsideAscii[] =
    "a character outside ASCII stands outside a quoted string here; only quoted keys and strings may hold "
    "such characters: write \"caf\xc3\xa9\" = ... or name = \"caf\xc3\xa9\"";

// Skips a string (the scan stands on its opening quote). In a multi-line
// basic string a backslash at a line's end trims the blanks and line ends
// after it, and the library asks of each trimmed character whether it is
// whitespace: a non-ASCII one there is refused.
bool skipString(Scan& s, TomlProblem& problem) {
    const char quote = s.peek();
    const bool multiLine = s.peek(1) == quote && s.peek(2) == quote;
    const std::string_view closing =
        multiLine ? std::string_view(quote == '"' ? "\"\"\"" : "'''") : std::string_view(quote == '"' ? "\"" : "'");
    for (size_t i = 0; i < closing.size(); ++i) s.advance();
    while (!s.done()) {
        if (s.startsWith(closing)) {
            for (size_t i = 0; i < closing.size(); ++i) s.advance();
            // Up to two more quotes belong to a multi-line string's text ("""a"""").
            for (int more = 0; multiLine && more < 2 && s.peek() == quote; ++more) s.advance();
            return false;
        }
        const char c = s.peek();
        if (!multiLine && c == '\n') return false;  // unterminated: the library reports it
        if (quote == '"' && c == '\\') {
            s.advance();
            if (s.done()) return false;
            if (multiLine && (isBlank(s.peek()) || s.peek() == '\r' || s.peek() == '\n')) {
                while (!s.done() && (isBlank(s.peek()) || s.peek() == '\r' || s.peek() == '\n')) s.advance();
                if (!s.done() && !isAscii(s.peek())) {
                    return s.fail(problem,
                                  "a character outside ASCII right after a line-ending backslash in a \"\"\" "
                                  "string, which the TOML reader mishandles; write it as \\uXXXX, or end the "
                                  "line before it without the backslash");
                }
                continue;
            }
        }
        s.advance();
    }
    return false;
}

}  // namespace

[[noreturn]] void tomlCheckFailed(const char* check) { throw TomlCheckFailure(check); }

bool findMishandledBytes(std::string_view text, TomlProblem& problem) {
    Scan s{text};
    bool lineStart = true;  // only blanks since the line began
    int depth = 0;          // open arrays and inline tables: a "[" inside is a value
    while (!s.done()) {
        const char c = s.peek();
        if (c == '#') {
            while (!s.done() && s.peek() != '\n') s.advance();
            continue;
        }
        if (c == '"' || c == '\'') {
            if (skipString(s, problem)) return true;
            lineStart = false;
            continue;
        }
        if (!isAscii(c)) return s.fail(problem, kOutsideAscii);
        if (c == '[' && lineStart && depth == 0) {
            s.advance();
            if (s.peek() == '[') s.advance();
            while (isBlank(s.peek())) s.advance();
            const char first = s.peek();
            if (!isBareKeyCharacter(first) && first != '"' && first != '\'' && isAscii(first)) {
                return s.fail(problem, "a table header needs a name before anything else: write [service]");
            }
            lineStart = false;
            continue;
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        if (c == '\n') {
            lineStart = true;
        } else if (!isBlank(c) && c != '\r') {
            lineStart = false;
        }
        s.advance();
    }
    return false;
}

namespace {

// The text with every byte outside ASCII replaced by one that TOML admits only
// inside strings and comments. The library never asks of an ASCII character
// whether it is Unicode whitespace, so this copy is safe to parse; when it
// parses, every non-ASCII byte of the original lies in a string or a comment,
// where the library only copies it.
std::string asciiStandIn(std::string_view text) {
    std::string copy(text);
    for (char& c : copy) {
        if (!isAscii(c)) c = '~';
    }
    return copy;
}

bool parseInto(std::string_view text, const std::string& path, toml::table& root, TomlProblem& problem,
               std::string_view shownText) {
    try {
        root = toml::parse(text, std::string_view(path));
        return true;
    } catch (const toml::parse_error& e) {
        problem.line = int(e.source().begin.line);
        problem.column = int(e.source().begin.column);
        problem.text = explainTomlError(e.description(), shownText, problem.line, problem.column);
    } catch (const TomlCheckFailure& e) {
        problem = TomlProblem{0, 0,
                              std::string("the TOML reader stopped at a check of its own (") + e.what() +
                                  "); the description is not valid TOML near its last change"};
    }
    return false;
}

// Whether the stand-in has a replaced byte at line/column (1-based, bytes).
bool replacedAt(std::string_view standIn, std::string_view text, int line, int column) {
    Scan at{standIn};
    while (!at.done() && at.line < line) at.advance();
    const size_t place = at.at + size_t(column > 0 ? column - 1 : 0);
    return at.line == line && place < text.size() && standIn[place] == '~' && !isAscii(text[place]);
}

}  // namespace

bool readTomlText(std::string_view text, const std::string& path, toml::table& root, TomlProblem& problem) {
    if (findMishandledBytes(text, problem)) return false;
    const std::string standIn = asciiStandIn(text);
    if (standIn != text) {
        toml::table ignored;
        if (!parseInto(standIn, path, ignored, problem, text)) {
            if (replacedAt(standIn, text, problem.line, problem.column)) problem.text = kOutsideAscii;
            return false;
        }
    }
    return parseInto(text, path, root, problem, text);
}

}  // namespace runko::pack
