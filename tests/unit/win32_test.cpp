// The Win32 toolkit against Wine's real environment and file system: answers
// longer than the first buffer, the capacity a caller keeps, absent versus
// empty variables, and the environment block.
#include <windows.h>

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/files.h"

using namespace runko::platform;

namespace {

// A variable of the test process, removed again when the test ends.
struct ScopedVariable {
    // Kept for the destructor, which must remove the same variable the constructor set.
    std::wstring name;
    ScopedVariable(std::wstring n, const std::wstring& value) : name(std::move(n)) {
        // Reads the member, since the parameter has already been moved from. An empty value still
        // passes a non-null pointer, so the variable exists with no text.
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    // A null value deletes the variable, unlike an empty string.
    ~ScopedVariable() { SetEnvironmentVariableW(name.c_str(), nullptr); }
};

TEST(Win32Toolkit, EnvironmentVariableTellsAbsentFromEmptyAndGrowsForLongValues) {
    const ScopedVariable empty(L"RUNKO_TOOLKIT_EMPTY", L"");
    const std::wstring longValue(20000, L'x');  // far beyond the first buffer
    const ScopedVariable large(L"RUNKO_TOOLKIT_LONG", longValue);

    EXPECT_EQ(environmentVariable(L"RUNKO_TOOLKIT_ABSENT"), std::nullopt);
    EXPECT_EQ(environmentVariable(L"RUNKO_TOOLKIT_EMPTY"), L"");
    EXPECT_EQ(environmentVariable(L"RUNKO_TOOLKIT_LONG"), longValue);
    // The narrow overloads must give the same three answers; plain ASCII text keeps the length at
    // 20000.
    EXPECT_EQ(environmentVariable(std::string("RUNKO_TOOLKIT_LONG")), std::string(20000, 'x'));
    EXPECT_EQ(environmentVariable(std::string("RUNKO_TOOLKIT_EMPTY")), "");
    EXPECT_EQ(environmentVariable(std::string("RUNKO_TOOLKIT_ABSENT")), std::nullopt);
}

TEST(Win32Toolkit, CapacityCountsTheTerminatorAsASystemBufferDoes) {
    const ScopedVariable value(L"RUNKO_TOOLKIT_SIZED", std::wstring(5999, L'v'));
    // 5999 characters fit a 6000-character buffer, not a 5999-character one.
    EXPECT_EQ(environmentVariable(L"RUNKO_TOOLKIT_SIZED", 6000).value_or(L"").size(), 5999u);
    // The text needs 5999 + 1 = 6000 characters with its terminator. A refused capacity gives the
    // same nullopt as an absent variable.
    EXPECT_EQ(environmentVariable(L"RUNKO_TOOLKIT_SIZED", 5999), std::nullopt);
    EXPECT_EQ(environmentVariable(std::string("RUNKO_TOOLKIT_SIZED"), 5999), std::nullopt);

    const std::wstring module = moduleFileName();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(moduleFileName(module.size() + 1), module);
    // Here a capacity one short shows up as an empty string, not as nullopt.
    EXPECT_EQ(moduleFileName(module.size()), L"");
    // Equal sizes rely on each wide character of the module path becoming one byte, as in an ASCII
    // path.
    EXPECT_EQ(moduleFileNameNarrow().size(), module.size());
}

TEST(Win32Toolkit, FullPathNameSaysWhereTheFileNameBegins) {
    const auto file = fullPathName(std::wstring(L"C:\\one\\two\\name.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, L"C:\\one\\two\\name.txt");
    // The offset indexes into the returned path: "C:\one\two\" takes 11 characters, so the name
    // starts at 11.
    EXPECT_EQ(file->path.substr(file->fileNameAt), L"name.txt");

    const auto folder = fullPathName(std::string("C:\\one\\two\\"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, "C:\\one\\two\\");
    // A trailing backslash leaves no file name, which npos reports.
    EXPECT_EQ(folder->fileNameAt, std::string::npos);

    // A path beyond the first buffer comes back whole unless a capacity refuses it.
    const std::wstring deep = L"C:\\" + std::wstring(400, L'd') + L"\\" + std::wstring(400, L'e') + L"\\f.txt";
    EXPECT_EQ(fullPathName(deep).value_or(FullPath{}).path, deep);
    // The path has 3 + 400 + 1 + 400 + 6 = 810 characters, so it needs a capacity of 811.
    EXPECT_EQ(fullPathName(deep, deep.size()), std::nullopt);
}

TEST(Win32Toolkit, LongAndShortFormsOfAnExistingPath) {
    runko::test::TempFolder folder;
    const std::wstring path = folder.path() + L"\\A long folder name";
    // The folder has to exist before the short and long forms are asked for, as both are looked up
    // on disk.
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));

    const std::optional<std::wstring> shortForm = shortPathName(path);
    ASSERT_TRUE(shortForm);
    const std::optional<std::wstring> longForm = longPathName(*shortForm);
    ASSERT_TRUE(longForm);
    // Ignores case, so the round trip through the short form need only name the same path.
    EXPECT_EQ(CompareStringOrdinal(longForm->c_str(), -1, path.c_str(), -1, TRUE), CSTR_EQUAL);
    // The length alone leaves no room for the terminator.
    EXPECT_EQ(longPathName(*shortForm, longForm->size()), std::nullopt);
    EXPECT_EQ(longPathName(path + L"\\missing"), std::nullopt);
}

TEST(Win32Toolkit, EnvironmentBlockHoldsTheProcessVariables) {
    const ScopedVariable value(L"RUNKO_TOOLKIT_BLOCK", L"in the block");
    const std::vector<std::wstring> wide = environmentBlock();
    // Each entry is one whole "NAME=value" string, so the search compares complete elements.
    EXPECT_NE(std::find(wide.begin(), wide.end(), L"RUNKO_TOOLKIT_BLOCK=in the block"), wide.end());
    const std::vector<std::string> narrow = environmentBlockNarrow();
    EXPECT_NE(std::find(narrow.begin(), narrow.end(), "RUNKO_TOOLKIT_BLOCK=in the block"), narrow.end());
    // The environment does not change between the two calls, so both forms must hold equally many
    // entries.
    EXPECT_EQ(narrow.size(), wide.size());
}

}  // namespace
