// The stored form of [environment] (key 30030): "NAME=value" lines with a line
// feed between them, the name up to the first "=". One reader for both sides:
// runko-pack refuses a block with a line that names no variable, the launcher
// skips such a line and says so in its log. Pure text logic on 8-bit bytes
// (UTF-8 or the file code page pass through unchanged); the lines are views
// into the stored text.
#pragma once

#include <cstddef>
#include <string_view>

namespace runko::format {

inline constexpr char kEnvironmentSeparator = '\n';

struct EnvironmentLine {
    // A line names no variable when it holds no "=", or nothing before it.
    enum class Kind { Variable, NoEquals, EmptyName };
    Kind kind = Kind::Variable;
    size_t number = 0;      // 1 for the first line
    std::string_view text;  // the whole line as stored
    std::string_view name;  // a variable's name and value
    std::string_view value;
};

// The lines of a block in stored order. An empty block holds no line; a
// separator at its very end ends the last line and starts none. A name given
// twice comes twice, so the later line, set after the earlier, stays.
class EnvironmentLineReader {
public:
    explicit EnvironmentLineReader(std::string_view stored) : stored_(stored) {}
    // False after the last line.
    bool next(EnvironmentLine& line);

private:
    std::string_view stored_;
    size_t start_ = 0;
    size_t number_ = 0;
};

}  // namespace runko::format
