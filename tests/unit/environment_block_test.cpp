// [environment]'s stored form, split by the one splitter runko-pack and the
// launcher share.
#include "environment_block.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace runko::format;

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;
using Kind = EnvironmentLineFault::Kind;

struct Fault {
    Kind kind;
    size_t lineNumber;
    std::string text;
};

std::vector<Fault> faultsOf(const EnvironmentLines& lines) {
    std::vector<Fault> faults;
    for (const EnvironmentLineFault& fault : lines.faults) faults.push_back({fault.kind, fault.lineNumber, fault.text});
    return faults;
}

bool operator==(const Fault& a, const Fault& b) {
    return a.kind == b.kind && a.lineNumber == b.lineNumber && a.text == b.text;
}

}  // namespace

TEST(EnvironmentBlock, SplitsEachLineAtItsFirstEqualsSignAndReportsTheLinesThatNameNoVariable) {
    struct Case {
        const char* what;
        std::string stored;
        Variables variables;
        std::vector<Fault> faults;
    };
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
        const EnvironmentLines lines = splitEnvironmentBlock(c.stored);
        EXPECT_EQ(lines.variables, c.variables) << c.what;
        EXPECT_EQ(faultsOf(lines), c.faults) << c.what;
    }
}
