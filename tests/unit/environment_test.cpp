/*
 * Checks, from a table of PATH values, that pathEntriesInside keeps just the entries beginning
 * with the given directory, in their order and original spelling, joined by single semicolons.
 */
#include "env/environment.h"

#include <gtest/gtest.h>

using runko::env::pathEntriesInside;

namespace {

TEST(ReducePath, KeepsEntriesInsideTheWindowsDirectory) {
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Windows\\system32;C:\\Tools;c:\\windows\\System32\\Wbem",
         L"C:\\Windows\\system32;c:\\windows\\System32\\Wbem"},
        {L"C:\\Tools;D:\\bin", L""},                       // nothing inside: the caller keeps PATH
        {L"C:\\WindowsApps;C:\\Win", L"C:\\WindowsApps"},  // a prefix, no separator required
        {L";;C:\\Windows;;", L"C:\\Windows"},              // empty entries vanish
        {L"C:\\WINDOWS", L"C:\\WINDOWS"},
    };
    for (const Case& c : cases) {
        // Names the PATH value in a failure, since all cases share one expectation.
        SCOPED_TRACE(testing::Message() << c.path);
        EXPECT_EQ(pathEntriesInside(c.path, L"C:\\Windows"), c.expected);
    }
}

}  // namespace
