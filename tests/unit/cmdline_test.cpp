#include "core/cmdline.h"

#include <gtest/gtest.h>

using runko::core::splitCommandLine;

namespace {

struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> expected;
};

TEST(SplitCommandLine, FollowsTheQuotingRules) {
    const SplitCase cases[] = {
        {L"", {}},
        {L"a", {L"a"}},
        {L"a b\tc", {L"a", L"b", L"c"}},
        {L"a   b", {L"a", L"b"}},
        {L"\"a b\"c", {L"a bc"}},    // quotes enclose any part
        {L"\"a\"\"b\"", {L"a\"b"}},  // two quotes after a closing quote
        {L"\"\"", {L""}},            // an empty element
        {L"x \"\" y", {L"x", L"", L"y"}},
        {L"  a", {L"", L"a"}},  // leading blanks: empty first element
        {L"a  ", {L"a"}},       // trailing blanks: none
        {L"prog   ", {L"prog"}},
        {L"C:\\dir\\x.exe \"C:\\a b\\\"", {L"C:\\dir\\x.exe", L"C:\\a b\\"}},  // backslashes are ordinary
        {L"a\"b c\"d e", {L"ab cd", L"e"}},
        {L"a \"b", {L"a", L"b"}},  // an unclosed quote runs to the end
        {L"\"a b", {L"a b"}},
        {L"a\"\" b", {L"a", L"b"}},  // quote pair inside an element: empty group
        {L"\"a\"\"\"\"b\"", {L"a\"\"b"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line [" << std::string(c.line, c.line + wcslen(c.line)) << "]");
        std::vector<std::wstring> elements;
        splitCommandLine(c.line, elements);
        EXPECT_EQ(elements, c.expected);
    }
}

TEST(SplitCommandLine, AppendsToTheList) {
    std::vector<std::wstring> elements{L"first"};
    splitCommandLine(L"a b", elements);
    EXPECT_EQ(elements, (std::vector<std::wstring>{L"first", L"a", L"b"}));
}

}  // namespace
