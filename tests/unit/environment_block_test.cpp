// [environment]'s stored form, read by the one line reader runko-pack and the
// launcher share.
#include "environment_block.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace runko::format;

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;
using Kind = EnvironmentLine::Kind;

// A line that names no variable, with the reason, its one-based number and its text as stored.
// Blank lines count too: in "A=1\n\nB=2" the second line is reported as number 2 with empty text.
struct Fault {
    Kind kind;
    size_t number;
    std::string text;
    // EXPECT_EQ on two vectors of faults needs this comparison. All three fields count, so a right
    // text under a wrong line number still fails the case.
    bool operator==(const Fault& other) const {
        return kind == other.kind && number == other.number && text == other.text;
    }
};

struct Read {
    Variables variables;
    std::vector<Fault> faults;
};

// Drains the reader over one block and sorts its lines into variables and faults, each list in
// block order. The strings are copied out, so the result stays valid after the reader is gone.
Read readAll(const std::string& stored) {
    Read read;
    EnvironmentLineReader lines(stored);
    for (EnvironmentLine line; lines.next(line);) {
        if (line.kind == Kind::Variable) {
            read.variables.push_back({std::string(line.name), std::string(line.value)});
        } else {
            // A faulty line must not leave a name or value behind, not even one from the line
            // before, since the same EnvironmentLine object is passed to each call of next().
            EXPECT_TRUE(line.name.empty() && line.value.empty()) << line.number;
            read.faults.push_back({line.kind, line.number, std::string(line.text)});
        }
    }
    return read;
}

}  // namespace

TEST(EnvironmentBlock, SplitsEachLineAtItsFirstEqualsSignAndReportsTheLinesThatNameNoVariable) {
    struct Case {
        const char* what;
        std::string stored;
        Variables variables;
        std::vector<Fault> faults;
    };
    // A separator ends a line and does not open another: "A=1\n" is one line, while "\n" alone is
    // one empty line, reported as number 1.
    const Case cases[] = {
        {"empty block", "", {}, {}},
        {"one variable", "A=1", {{"A", "1"}}, {}},
        {"empty value", "A=", {{"A", ""}}, {}},
        {"value holding =", "A=b=c", {{"A", "b=c"}}, {}},
        {"trailing separator", "A=1\n", {{"A", "1"}}, {}},
        {"no =", "A=1\nbroken line\nB=2", {{"A", "1"}, {"B", "2"}}, {{Kind::NoEquals, 2, "broken line"}}},
        {"=value", "=secret\nB=2", {{"B", "2"}}, {{Kind::EmptyName, 1, "=secret"}}},
        {"empty line between", "A=1\n\nB=2", {{"A", "1"}, {"B", "2"}}, {{Kind::NoEquals, 2, ""}}},
        {"lone separator", "\n", {}, {{Kind::NoEquals, 1, ""}}},
        {"duplicate names kept in order", "A=1\nA=2", {{"A", "1"}, {"A", "2"}}, {}},
        {"carriage return stays in the value", "A=1\r\nB=2", {{"A", "1\r"}, {"B", "2"}}, {}},
        {"UTF-8 bytes pass through",
         "GR\xC3\x9c\xC3\x9f"
         "E=\xE6\x97\xA5\xE6\x9C\xAC\n\xF0\x9D\x84\x9E",
         {{"GR\xC3\x9c\xC3\x9f"
           "E",
           "\xE6\x97\xA5\xE6\x9C\xAC"}},
         {{Kind::NoEquals, 2, "\xF0\x9D\x84\x9E"}}},
    };
    for (const Case& c : cases) {
        const Read read = readAll(c.stored);
        EXPECT_EQ(read.variables, c.variables) << c.what;
        EXPECT_EQ(read.faults, c.faults) << c.what;
    }
}
