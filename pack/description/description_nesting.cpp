#include <algorithm>
#include <cctype>
#include <cstring>

#include "description_parser.h"

namespace runko::pack {

namespace parse {

namespace {

struct NestingScan {
    const std::string& text;
    size_t at = 0;
    int line = 1;
    size_t lineStart = 0;

    bool startsWith(const char* token) const { return text.compare(at, std::strlen(token), token) == 0; }
    void advance() {
        if (text[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
        ++at;
    }
    // Skips a string that starts at `at` (basic, literal, either multi-line).
    void skipString() {
        const char quote = text[at];
        const std::string triple(3, quote);
        const bool multiLine = startsWith(triple.c_str());
        at += multiLine ? 3 : 1;
        while (at < text.size()) {
            if (quote == '"' && text[at] == '\\' && at + 1 < text.size()) {
                advance();
                advance();
            } else if (multiLine ? startsWith(triple.c_str()) : text[at] == quote) {
                at += multiLine ? 3 : 1;
                return;
            } else if (!multiLine && text[at] == '\n') {
                return;  // an unclosed string: the parser reports it
            } else {
                advance();
            }
        }
    }
};

bool isBareKeyCharacter(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == ' ' || c == '\t'; }

}  // namespace

// The first place where dotted names, tables and arrays together nest deeper
// than kMaxNesting: levels opened by "[" and "{" plus the dots of the name
// being read. Strings and comments do not count.
bool findDeepNesting(const std::string& text, int& line, int& column) {
    NestingScan scan{text};
    std::vector<int> open;  // the levels below each bracket still open
    int levels = 0, dots = 0;
    while (scan.at < text.size()) {
        const char c = text[scan.at];
        if (c == '"' || c == '\'') {
            scan.skipString();
            continue;
        }
        if (c == '#') {
            while (scan.at < text.size() && text[scan.at] != '\n') scan.advance();
            continue;
        }
        if (c == '.') {
            ++dots;
        } else if (c == '[' || c == '{') {
            open.push_back(levels);
            levels += dots + 1;
            dots = 0;
        } else if (c == ']' || c == '}') {
            if (!open.empty()) {
                levels = open.back();
                open.pop_back();
            }
            dots = 0;
        } else if (!isBareKeyCharacter(c)) {
            dots = 0;
        }
        if (levels + dots > kMaxNesting) {
            line = scan.line;
            column = int(scan.at - scan.lineStart) + 1;
            return true;
        }
        scan.advance();
    }
    return false;
}

}  // namespace parse

}  // namespace runko::pack
