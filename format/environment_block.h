// The stored form of [environment] (key 30030): "NAME=value" lines with a line
// feed between them, the name up to the first "=". One splitter for both
// sides: runko-pack refuses a block with a line it cannot split, the launcher
// skips such a line and says so in its log. Pure text logic on 8-bit bytes
// (UTF-8 or the file code page pass through unchanged).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace runko::format {

inline constexpr char kEnvironmentSeparator = '\n';

// A line that names no variable: it holds no "=", or nothing before it.
struct EnvironmentLineFault {
    enum class Kind { NoEquals, EmptyName };
    Kind kind;
    size_t lineNumber;  // 1 for the first line
    std::string text;   // the whole line as stored
};

struct EnvironmentLines {
    // In stored order; a name given twice is listed twice, so the later line,
    // set after the earlier, is the one that stays.
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<EnvironmentLineFault> faults;
};

// An empty block holds no line; a separator at its very end ends the last
// line and starts none.
EnvironmentLines splitEnvironmentBlock(const std::string& stored);

}  // namespace runko::format
