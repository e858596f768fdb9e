#include <windows.h>

#include "env/expand.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/launch_state.h"
#include "env/expand_rules.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "unit/core_test_log.h"

using runko::env::expandVariables;
using runko::env::expandVariablesW;
using runko::env::replaceAll;
using runko::env::replaceAllW;

namespace {

std::string expanded(std::string text) {
    expandVariables(text);
    return text;
}

std::wstring expandedW(std::wstring text, bool widened) {
    expandVariablesW(text, widened);
    return text;
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(ReplaceAll, DoesNotRescanInsertedTextForTheSameName) {
    std::string text = "a$X$b$X$";
    EXPECT_EQ(replaceAll(text, "$X$", "[$X$]"), 2);
    EXPECT_EQ(text, "a[$X$]b[$X$]");
    std::wstring wide = L"$X$$X$$X$";
    EXPECT_EQ(replaceAllW(wide, L"$X$", L""), 3);
    EXPECT_EQ(wide, L"");
    std::string none = "nothing here";
    EXPECT_EQ(replaceAll(none, "$X$", "y"), 0);
}

// A replacement that would carry the text past the expansion limit is cut so
// that the text holds exactly the limit, which tells the caller to stop; one
// that ends right below the limit is made in full.
TEST(ReplaceAll, StopsAtExactlyTheExpansionLimit) {
    const size_t limit = runko::env::kExpandedTextLimit;
    std::string reaching = std::string(limit - 3, 'a') + "$X$tail";
    EXPECT_EQ(replaceAll(reaching, "$X$", "xyz"), 0);
    EXPECT_EQ(reaching.size(), limit);
    EXPECT_EQ(reaching.substr(limit - 4), "axyz") << "the value fills the text up to the limit, the rest is gone";

    std::string below = std::string(limit - 4, 'a') + "$X$t";
    EXPECT_EQ(replaceAll(below, "$X$", "xyz"), 1);
    EXPECT_EQ(below.size(), limit);
    EXPECT_EQ(below.substr(limit - 5), "axyzt");
}

TEST(ExpandVariables, ReplacesEveryLauncherVariableInBothForms) {
    runko::env::setJvmHome("C:\\jre\\bin\\..");
    const std::string dir = runko::env::exeDirectory();
    const std::string temp = runko::env::tempDirectory();
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"%RUNKO_EXEDIR%", dir},
        {"%OSTRAND_EXEDIR%", dir},
        {"${RUNKO_EXEDIR}", dir},
        {"${OSTRAND_EXEDIR}", dir},
        {"${launcher:sys.launcherDirectory}", dir},
        {"%RUNKO_TEMPDIR%|${RUNKO_TEMPDIR}|%OSTRAND_TEMPDIR%|${OSTRAND_TEMPDIR}|${launcher:sys.launcherTempDirectory}",
         "||||"},  // no included files: no private directory
        {"%RUNKO_PATHLIST_SEPARATOR%%OSTRAND_PATHLIST_SEPARATOR%${RUNKO_PATHLIST_SEPARATOR}"
         "${OSTRAND_PATHLIST_SEPARATOR}${launcher:sys.pathlistSeparator}",
         ";;;;;"},
        {"%RUNKO_JVM_HOME%|%OSTRAND_JVM_HOME%|${RUNKO_JVM_HOME}|${OSTRAND_JVM_HOME}|${launcher:sys.jvmHome}",
         "C:\\jre\\bin\\..|C:\\jre\\bin\\..|C:\\jre\\bin\\..|C:\\jre\\bin\\..|C:\\jre\\bin\\.."},
        {"${launcher:sys.tempDir}", temp},
        {"%RUNKO_EXEDIR%lib\\a.jar", dir + "lib\\a.jar"},
        {"%RUNKO_EXEDIR%\\lib", dir + "\\lib"},  // the directory already ends in a backslash
        {"%runko_exedir%${Launcher:sys.jvmHome}", "%runko_exedir%${Launcher:sys.jvmHome}"},  // case matters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expanded(c.text), c.expected);
        EXPECT_EQ(expandedW(widen(c.text), true), widen(c.expected));
    }
}

TEST(ExpandVariables, EnvironmentVariablesOnlyInDollarBraceForm) {
    SetEnvironmentVariableW(L"RkoMixed", L"mixed");
    SetEnvironmentVariableW(L"RKO_SELF", L"${RKO_SELF}!");
    SetEnvironmentVariableW(L"RKO_REFERS", L"${RUNKO_EXEDIR}");
    wchar_t path[32768];
    ASSERT_GT(GetEnvironmentVariableW(L"PATH", path, 32768), 0u);
    struct Case {
        const wchar_t* text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"%PATH%", L"%PATH%"},
        {L"${PATH}", path},
        {L"${RkoMixed}|${RKOMIXED}|${rkomixed}", L"mixed|mixed|${rkomixed}"},
        {L"${NO_SUCH_VARIABLE}", L"${NO_SUCH_VARIABLE}"},
        {L"${RKO_SELF}", L"${RKO_SELF}!"},       // a value holding its own name does not loop
        {L"${RKO_REFERS}", L"${RUNKO_EXEDIR}"},  // launcher variables were replaced before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text);
        EXPECT_EQ(expandedW(c.text, false), c.expected);
    }
    EXPECT_EQ(expanded("${RkoMixed}-%RkoMixed%"), "mixed-%RkoMixed%");
}

// Where an entry lies in the environment block: the order the entries are
// replaced in.
size_t blockPosition(const std::wstring& name) {
    wchar_t* block = GetEnvironmentStringsW();
    size_t position = 0, found = SIZE_MAX;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1, ++position) {
        if (std::wstring(entry).rfind(name + L"=", 0) == 0) found = position;
    }
    FreeEnvironmentStringsW(block);
    return found;
}

// Values that refer to the next variable thousands of times multiply the
// text at every level (4000 x 4000 x 4000 characters here); expansion stops at
// its limit and says so in the log.
TEST(ExpandVariables, TextsThatGrowWithoutEndStopAtTheLimit) {
    std::wstring refersToB, refersToC;
    for (int i = 0; i < 4000; ++i) {
        refersToB += L"${RKOGROWB}";
        refersToC += L"${RKOGROWC}";
    }
    SetEnvironmentVariableW(L"RKOGROWA", refersToB.c_str());
    SetEnvironmentVariableW(L"RKOGROWB", refersToC.c_str());
    SetEnvironmentVariableW(L"RKOGROWC", std::wstring(4000, L'x').c_str());
    runko::test::LogCapture log;
    std::wstring text = L"${RKOGROWA}";
    runko::env::expandVariablesW(text, false);
    EXPECT_LE(text.size(), runko::env::kExpandedTextLimit);
    EXPECT_GT(text.size(), runko::env::kExpandedTextLimit / 2);
    EXPECT_TRUE(log.contains("ERROR: expansion stopped at ")) << log.text().substr(0, 300);
}

TEST(ExpandVariables, EnvironmentEntriesApplyInBlockOrderAlsoToInsertedText) {
    SetEnvironmentVariableW(L"RKO_ORD_A", L"${RKO_ORD_B}");
    SetEnvironmentVariableW(L"RKO_ORD_B", L"b");
    SetEnvironmentVariableW(L"RKO_ORD_C", L"${RKO_ORD_A}");
    SetEnvironmentVariableW(L"RKO_ORD_J", L"${RKO_ORD_");
    SetEnvironmentVariableW(L"RKO_ORD_K", L"k");
    SetEnvironmentVariableW(L"Rko}Ord", L"brace");
    ASSERT_LT(blockPosition(L"RKO_ORD_A"), blockPosition(L"RKO_ORD_B"));
    ASSERT_LT(blockPosition(L"RKO_ORD_B"), blockPosition(L"RKO_ORD_C"));
    ASSERT_LT(blockPosition(L"RKO_ORD_J"), blockPosition(L"RKO_ORD_K"));
    ASSERT_NE(blockPosition(L"Rko}Ord"), SIZE_MAX);
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"${RKO_ORD_A}", "b"},                          // a later entry expands what an earlier one inserted
        {"${RKO_ORD_C}", "${RKO_ORD_A}"},               // an earlier entry does not
        {"${RKO_ORD_C}${RKO_ORD_A}", "${RKO_ORD_A}b"},  // in block order, not in the order of the text
        {"${RKO_ORD_J}K}", "k"},                        // a reference made of inserted and old text
        {"${Rko}Ord}|${RKO}ORD}|${rko}ord}", "brace|brace|${rko}ord}"},  // a name holding a brace
        {"${RKO_ORD_B${RKO_ORD_B}}", "${RKO_ORD_Bb}"},
        {"plain C:\\path 50% $5 {x}", "plain C:\\path 50% $5 {x}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expanded(c.text), c.expected);
        EXPECT_EQ(expandedW(widen(c.text), false), widen(c.expected));
    }
    for (const wchar_t* name : {L"RKO_ORD_A", L"RKO_ORD_B", L"RKO_ORD_C", L"RKO_ORD_J", L"RKO_ORD_K", L"Rko}Ord"})
        SetEnvironmentVariableW(name, nullptr);
}

// The variables' table is made once, and again whenever the environment has
// changed since: every expansion sees the environment of its moment.
TEST(ExpandVariables, SeesEveryChangeOfTheEnvironment) {
    SetEnvironmentVariableW(L"RKO_CHANGING", L"one");
    EXPECT_EQ(expanded("${RKO_CHANGING}"), "one");
    EXPECT_EQ(expandedW(L"${RKO_CHANGING}", true), L"one");
    SetEnvironmentVariableW(L"RKO_CHANGING", L"two");
    EXPECT_EQ(expanded("${RKO_CHANGING}"), "two");
    EXPECT_EQ(expandedW(L"${RKO_CHANGING}", true), L"two");
    SetEnvironmentVariableW(L"RKO_CHANGING", nullptr);
    EXPECT_EQ(expanded("${RKO_CHANGING}"), "${RKO_CHANGING}");
    EXPECT_EQ(expandedW(L"${RKO_CHANGING}", true), L"${RKO_CHANGING}");
}

// A steady scope takes the environment of its beginning; the next scope, and
// every expansion outside one, sees the changes made in between.
TEST(ExpandVariables, ASteadyScopeTakesTheEnvironmentOfItsBeginning) {
    SetEnvironmentVariableW(L"RKO_STEADY", L"one");
    {
        const runko::env::SteadyEnvironment steady;
        EXPECT_EQ(expanded("${RKO_STEADY}"), "one");
        EXPECT_EQ(expandedW(L"${RKO_STEADY}", false), L"one");
    }
    SetEnvironmentVariableW(L"RKO_STEADY", L"two");
    {
        const runko::env::SteadyEnvironment steady;
        const runko::env::SteadyEnvironment nested;
        EXPECT_EQ(expanded("${RKO_STEADY}"), "two");
        EXPECT_EQ(expandedW(L"${RKO_STEADY}", false), L"two");
    }
    SetEnvironmentVariableW(L"RKO_STEADY", L"three");
    EXPECT_EQ(expanded("${RKO_STEADY}"), "three");
    EXPECT_EQ(expandedW(L"${RKO_STEADY}", false), L"three");
    SetEnvironmentVariableW(L"RKO_STEADY", nullptr);
}

// Each variable holds the next one twice: without a bound the text would
// double with every entry (2^23 characters here, 2^n for n such variables).
TEST(ExpandVariables, VariablesReferringToEachOtherStopGrowingTheTextAtItsBound) {
    constexpr int kChain = 24;
    auto name = [](int i) { return L"RKO_CHAIN_" + std::wstring(i < 10 ? L"0" : L"") + std::to_wstring(i); };
    for (int i = 0; i + 1 < kChain; ++i)
        SetEnvironmentVariableW(name(i).c_str(), (L"${" + name(i + 1) + L"}${" + name(i + 1) + L"}").c_str());
    SetEnvironmentVariableW(name(kChain - 1).c_str(), L"x");
    const std::string result = expanded("${RKO_CHAIN_00}");
    EXPECT_GE(result.size(), size_t(1) << 20);  // cut at the bound itself
    EXPECT_LE(result.size(), size_t(4) << 20);
    EXPECT_NE(result.find("${RKO_CHAIN_"), std::string::npos);  // the rest stays unexpanded
    for (int i = 0; i < kChain; ++i) SetEnvironmentVariableW(name(i).c_str(), nullptr);
}

TEST(ExpandVariables, WideFormWithoutWideningUsesTheTrueUtf16Directories) {
    EXPECT_EQ(expandedW(L"${RUNKO_EXEDIR}", false), runko::env::exeDirectoryW());
    EXPECT_EQ(expandedW(L"${launcher:sys.tempDir}", false), runko::env::tempDirectoryW(true));
}

TEST(ExpandVariables, HasNoLengthLimit) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "${RUNKO_EXEDIR}";
    const std::string result = expanded(text);
    EXPECT_EQ(result.size(), 500 * runko::env::exeDirectory().size());
}

}  // namespace
