#include <windows.h>

#include "env/tempdir.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>

#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "env/paths.h"
#include "env/tempdir_search.h"
#include "unit/env_scratch.h"
#include "unit/overlay_fixture.h"

using namespace runko::env;
using runko::test::directoryExists;
using runko::test::fileExists;
using runko::test::printable;
using runko::test::ScratchDir;
using runko::test::shortFormOf;

namespace {

std::string narrow(const std::wstring& text) { return runko::platform::toFileCodePage(text); }

// Greek, Cyrillic and Japanese letters in one name. The tests need an ANSI code page that cannot
// hold them all, such as a Western one, so that the 8-bit long form is unusable.
const std::wstring kNonAnsiName = L"tmp\u03A9\u0416\u65E5 dir";

// Looks for a probe directory that passesWriteTest failed to remove. When the search cannot start,
// for example because the directory is missing, the answer is also false, so a false result says
// nothing about whether the directory exists.
bool hasWriteTestLeftovers(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\rkotw*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// --- the 8-bit candidate test ---

TEST(TempCandidate8Bit, ChecksCreatesAndRefusesBangPaths) {
    ScratchDir scratch;
    const std::wstring file = scratch.makeFile(L"plain-file");
    const struct {
        std::wstring path;
        bool create;
        bool passed;
        bool bang;
    } cases[] = {
        {L"", true, false, false},
        {scratch.path(), false, true, false},
        {scratch / L"missing", false, false, false},
        {scratch / L"created", true, true, false},
        {scratch / L"user!\\Temp", true, false, true},  // "!\" inside
        {scratch / L"ends!", true, false, true},
        {scratch / L"sep!\\", true, false, true},
        {file, false, false, false},  // the write test cannot create below a file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable(c.path));
        std::string path = narrow(c.path);
        const CandidateResult result = checkTempCandidate(path, c.create, true, false);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.bang, c.bang);
        EXPECT_EQ(path, narrow(c.path));
        if (c.passed) {
            EXPECT_FALSE(hasWriteTestLeftovers(c.path));
        }
    }
    // The directory is created before the bang check.
    EXPECT_TRUE(directoryExists(scratch / L"created"));
    EXPECT_TRUE(directoryExists(scratch / L"ends!"));
}

TEST(TempCandidate8Bit, JudgesTheLongFormOfAShortPath) {
    ScratchDir scratch;
    const std::wstring nonAnsi = scratch.makeDirectory(kNonAnsiName);
    const std::wstring bangLong = scratch.makeDirectory(L"a long name ending in!");
    const std::wstring ansiLong = scratch.makeDirectory(L"a long ANSI name \u00E9");
    const std::string nonAnsiShort = narrow(shortFormOf(nonAnsi));
    const std::string bangShort = narrow(shortFormOf(bangLong));
    const std::string ansiShort = narrow(shortFormOf(ansiLong));
    ASSERT_EQ(bangShort.find('!'), std::string::npos) << bangShort;
    ASSERT_NE(ansiShort, narrow(ansiLong));

    const struct {
        std::string path;
        bool strict;
        bool useLong;
        bool passed;
        bool bang;
        std::string after;
    } cases[] = {
        {nonAnsiShort, true, false, false, false, nonAnsiShort},  // the long form has "?": strict fails
        {nonAnsiShort, false, false, true, false, nonAnsiShort},
        {nonAnsiShort, false, true, true, false, nonAnsiShort},  // "?" in the long form: the short form stays
        {bangShort, true, false, false, true, bangShort},
        {bangShort, false, true, false, true, bangShort},
        {bangShort, false, false, true, false, bangShort},       // the long form is not looked at
        {ansiShort, true, true, true, false, narrow(ansiLong)},  // replaced by the usable long form
        {ansiShort, true, false, true, false, ansiShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " strict " << c.strict << " long " << c.useLong);
        std::string path = c.path;
        const CandidateResult result = checkTempCandidate(path, false, c.strict, c.useLong);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.bang, c.bang);
        EXPECT_EQ(path, c.after);
    }
}

// --- the UTF-16 candidate test ---

TEST(TempCandidateUtf16, ChecksBangAndThePrecomposedLength) {
    ScratchDir scratch;
    const std::wstring decomposed = scratch.makeDirectory(L"e\u0301x");
    const std::wstring precomposed = scratch.makeDirectory(L"\u00E9x");
    const std::wstring longDecomposed = scratch.makeDirectory(L"a long name with e\u0301");
    const std::wstring longBang = scratch.makeDirectory(L"another long name!");
    const std::wstring nonAnsi = scratch.makeDirectory(kNonAnsiName);
    const std::wstring longDecomposedShort = shortFormOf(longDecomposed);
    const std::wstring longBangShort = shortFormOf(longBang);
    ASSERT_EQ(longBangShort.find(L'!'), std::wstring::npos);
    ASSERT_EQ(longDecomposedShort.find(L'\u0301'), std::wstring::npos);

    const struct {
        std::wstring path;
        bool create;
        bool strict;
        bool passed;
        bool bang;
    } cases[] = {
        {L"", true, true, false, false},
        {scratch.path(), false, true, true, false},
        {scratch / L"made", true, true, true, false},
        {scratch / L"missing", false, false, false, false},
        {scratch / L"x!\\y", true, false, false, true},
        {scratch / L"y!", false, false, false, true},
        {decomposed, false, false, false, false},  // precomposing changes the length
        {precomposed, false, true, true, false},
        {nonAnsi, false, true, true, false},               // UTF-16 has no "?" problem
        {longDecomposedShort, false, true, false, false},  // the long form fails the mapping
        {longDecomposedShort, false, false, true, false},
        {longBangShort, false, true, false, true},
        {longBangShort, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << printable(c.path) << " strict " << c.strict);
        const CandidateResult result = checkTempCandidate(c.path, c.create, c.strict);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.bang, c.bang);
    }
}

TEST(TempWriteTest, CreatesAndRemovesAProbeDirectory) {
    ScratchDir scratch;
    const std::wstring file = scratch.makeFile(L"f");
    EXPECT_TRUE(passesWriteTest(narrow(scratch.path())));
    EXPECT_TRUE(passesWriteTest(scratch.path()));
    EXPECT_TRUE(passesWriteTest(scratch.path() + L"\\"));  // "\\rkotw..." still names a child
    EXPECT_FALSE(hasWriteTestLeftovers(scratch.path()));
    EXPECT_FALSE(passesWriteTest(scratch / L"missing"));
    EXPECT_FALSE(passesWriteTest(narrow(scratch / L"missing")));
    EXPECT_FALSE(passesWriteTest(file));
}

// A probe directory left behind by an earlier run under the same name is
// removed first, so it cannot make a directory look writable.
TEST(TempWriteTest, RemovesAnOldProbeOfTheSameName) {
    ScratchDir scratch;
    for (int tries = 0; tries < 5; ++tries) {
        const std::time_t now = std::time(nullptr);
        std::srand(static_cast<unsigned>(static_cast<unsigned long long>(GetCurrentProcessId()) * now));
        const std::wstring probe =
            scratch.path() + L"\\rkotw" + std::to_wstring(GetCurrentProcessId()) + std::to_wstring(std::rand());
        ASSERT_TRUE(CreateDirectoryW(probe.c_str(), nullptr));
        const bool passed = passesWriteTest(scratch.path());
        if (std::time(nullptr) != now) {  // another second, another name: try again
            RemoveDirectoryW(probe.c_str());
            continue;
        }
        EXPECT_TRUE(passed);
        EXPECT_FALSE(directoryExists(probe));
        return;
    }
    FAIL() << "clock kept moving";
}

// --- the search over the candidates ---

struct FakeSources {
    // A source without an entry makes both readers return false, which stands for a source the
    // system cannot supply.
    std::map<TempSource, std::pair<std::wstring, std::wstring>> paths;  // 8-bit (as UTF-16), UTF-16
    // Counts the 8-bit reads of each source, including those that fail. The tests use it to see
    // which rows were tried, skipped or never reached.
    std::map<TempSource, int> narrowReads;

    // The two functions hold a pointer to this object, so it must outlive the reader it hands out.
    TempPathReader reader() {
        return TempPathReader{
            [this](TempSource s, std::string& out) {
                ++narrowReads[s];
                auto it = paths.find(s);
                if (it == paths.end()) return false;
                out = narrow(it->second.first);
                return true;
            },
            [this](TempSource s, std::wstring& out) {
                auto it = paths.find(s);
                if (it == paths.end()) return false;
                out = it->second.second;
                return true;
            },
        };
    }
};

// Rows of the table without the local application data candidate.
constexpr size_t kSystemTempRow = 0;
// The first pass takes rows 0 to 8, so the retries start at 9 with the system path, followed by
// the profile. These numbers hold only while the local application data rows are left out, since
// each of those shifts the rows behind it.
constexpr size_t kSystemTempRetryRow = 9;
constexpr size_t kUserProfileRetryRow = 10;

TEST(BaseTempSearch, TheFirstAcceptedCandidateEndsTheSearch) {
    ScratchDir scratch;
    FakeSources sources;
    sources.paths[TempSource::SystemTemp] = {scratch.path(), scratch.path()};
    sources.paths[TempSource::UserProfileTemp] = {scratch.path(), scratch.path()};
    const std::optional<BaseTempDir> found =
        searchBaseTempDirectory(baseTempCandidates(false, false), sources.reader());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->candidate, kSystemTempRow);
    EXPECT_EQ(found->narrow, narrow(scratch.path()));
    EXPECT_EQ(found->wide, scratch.path());
    EXPECT_EQ(sources.narrowReads.count(TempSource::UserProfileTemp), 0u);
}

TEST(BaseTempSearch, FailsWhenNoCandidatePasses) {
    ScratchDir scratch;
    FakeSources sources;
    sources.paths[TempSource::SystemTemp] = {scratch / L"a!", scratch / L"a!"};
    sources.paths[TempSource::CTemp] = {scratch / L"missing", scratch / L"missing"};
    sources.paths[TempSource::CTmp] = {scratch / L"b!", scratch / L"b!"};
    EXPECT_FALSE(searchBaseTempDirectory(baseTempCandidates(true, true), sources.reader()).has_value());
    EXPECT_EQ(sources.narrowReads[TempSource::SystemTemp], 1);  // its bang keeps it out of the second pass
    EXPECT_EQ(sources.narrowReads[TempSource::CTmp], 2);        // rows 8 and 10; not a retry row
    EXPECT_EQ(sources.narrowReads[TempSource::LocalAppData], 2);
}

// A system temporary path in 8.3 form whose long form has characters outside
// the ANSI code page fails the strict first pass; the second pass takes it,
// with the short form as 8-bit path.
TEST(BaseTempSearch, TheSecondPassAcceptsAShortFormWithANonAnsiLongForm) {
    ScratchDir scratch;
    const std::wstring dir = scratch.makeDirectory(kNonAnsiName);
    FakeSources sources;
    sources.paths[TempSource::SystemTemp] = {shortFormOf(dir) + L"\\", dir + L"\\"};
    for (bool useLong : {false, true}) {
        SCOPED_TRACE(useLong);
        const std::optional<BaseTempDir> found =
            searchBaseTempDirectory(baseTempCandidates(useLong, false), sources.reader());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->candidate, kSystemTempRetryRow);
        EXPECT_EQ(found->narrow, narrow(shortFormOf(dir)) + "\\");
        EXPECT_EQ(found->wide, dir + L"\\");
    }
}

// A temporary path with "!\" (a user name ending in "!") is skipped in both
// passes, whichever of its forms holds the "!"; the search moves on.
TEST(BaseTempSearch, BangPathsAreSkippedInBothPasses) {
    ScratchDir scratch;
    const std::wstring good = scratch.makeDirectory(L"good");
    const std::wstring bang = scratch / L"user!\\Temp\\";
    const std::wstring nonAnsi = scratch.makeDirectory(kNonAnsiName);
    const struct {
        const char* what;
        std::wstring narrowForm;
        std::wstring wideForm;
    } variants[] = {
        {"both forms", bang, bang},
        {"UTF-16 form only", good, bang},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        FakeSources sources;
        sources.paths[TempSource::SystemTemp] = {v.narrowForm, v.wideForm};
        // Fails the strict first pass, passes the second.
        sources.paths[TempSource::UserProfileTemp] = {shortFormOf(nonAnsi), nonAnsi};
        const std::optional<BaseTempDir> found =
            searchBaseTempDirectory(baseTempCandidates(false, false), sources.reader());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->candidate, kUserProfileRetryRow);
        EXPECT_EQ(found->wide, nonAnsi);
        EXPECT_EQ(sources.narrowReads[TempSource::SystemTemp], 1);
        EXPECT_EQ(sources.narrowReads[TempSource::UserProfileTemp], 2);
    }
    // Without the "!" the same source is tried again in the second pass.
    FakeSources sources;
    sources.paths[TempSource::SystemTemp] = {shortFormOf(nonAnsi), nonAnsi};
    const std::optional<BaseTempDir> found =
        searchBaseTempDirectory(baseTempCandidates(false, false), sources.reader());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->candidate, kSystemTempRetryRow);
}

// The candidate table row by row: source, create, strict, long (key 10009),
// and whether the row is a second-pass retry.
TEST(BaseTempCandidates, FollowTheTableWithAndWithoutTheirKeys) {
    using S = TempSource;
    // The four combinations cover both switches. The table has 12 rows without the local
    // application data candidate and 14 with it, as it adds one row to each pass.
    for (bool useLong : {false, true}) {
        for (bool localFirst : {false, true}) {
            SCOPED_TRACE(std::string(useLong ? "long" : "short") + (localFirst ? ", local first" : ""));
            const bool L = useLong;
            std::vector<TempCandidate> expected;
            if (localFirst) expected.push_back({S::LocalAppData, true, true, L, false});
            // Only the first four rows follow the long-form switch. The five after them are
            // neither strict nor long, and C's tmp source appears twice: first only if it exists,
            // and as the last resort with creation allowed.
            for (const TempCandidate& row :
                 std::vector<TempCandidate>{{S::SystemTemp, true, true, L, false},
                                            {S::UserProfileTemp, false, true, L, false},
                                            {S::HomeDirectory, false, true, L, false},
                                            {S::CommonAppData, true, true, L, false},
                                            {S::WindowsTemp, false, false, false, false},
                                            {S::CTemp, false, false, false, false},
                                            {S::CTmp, false, false, false, false},
                                            {S::WindowsDirectory, false, false, false, false},
                                            {S::CTmp, true, false, false, false}}) {
                expected.push_back(row);
            }
            if (localFirst) expected.push_back({S::LocalAppData, true, false, L, true});
            // The retries repeat their first-pass rows with strict off and keep the create flag.
            // The common application data row is strict but gets no retry, and the rows that were
            // never strict would gain nothing from one.
            for (const TempCandidate& row : std::vector<TempCandidate>{{S::SystemTemp, true, false, L, true},
                                                                       {S::UserProfileTemp, false, false, L, true},
                                                                       {S::HomeDirectory, false, false, L, true}}) {
                expected.push_back(row);
            }
            const std::vector<TempCandidate> actual = baseTempCandidates(useLong, localFirst);
            // The sizes must agree before the loop, which indexes both lists by the length of one.
            ASSERT_EQ(actual.size(), expected.size());
            for (size_t i = 0; i < actual.size(); ++i) {
                SCOPED_TRACE("row " + std::to_string(i + 1));
                EXPECT_EQ(actual[i].source, expected[i].source);
                EXPECT_EQ(actual[i].create, expected[i].create);
                EXPECT_EQ(actual[i].strict, expected[i].strict);
                EXPECT_EQ(actual[i].useLong, expected[i].useLong);
                EXPECT_EQ(actual[i].retry, expected[i].retry);
            }
        }
    }
}

// --- the system's sources ---

class TempEnvironment : public testing::Test {
protected:
    // An empty value removes the variable instead of setting it to nothing. The fixture puts
    // nothing back, so a change lasts as long as the process.
    void setVariable(const wchar_t* name, const std::wstring& value) {
        SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
};

TEST_F(TempEnvironment, SkipsABangTempPathAndTakesTheProfileThenTheHome) {
    ScratchDir scratch;
    const std::wstring bangTemp = scratch.makeDirectory(L"user!");
    const std::wstring profile = scratch.makeDirectory(L"profile");
    scratch.makeDirectory(L"profile\\AppData");
    scratch.makeDirectory(L"profile\\AppData\\Local");
    const std::wstring profileTemp = scratch.makeDirectory(L"profile\\AppData\\Local\\Temp");
    const std::wstring home = scratch.makeDirectory(L"home");
    setVariable(L"TMP", bangTemp + L"\\");
    setVariable(L"TEMP", bangTemp + L"\\");
    setVariable(L"USERPROFILE", profile);
    setVariable(L"HOMEDRIVE", home.substr(0, 2));
    setVariable(L"HOMEPATH", home.substr(2));

    std::optional<BaseTempDir> found =
        searchBaseTempDirectory(baseTempCandidates(false, false), systemTempPathReader());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->wide, profileTemp);
    EXPECT_EQ(found->narrow, narrow(profileTemp));

    setVariable(L"USERPROFILE", L"");
    found = searchBaseTempDirectory(baseTempCandidates(false, false), systemTempPathReader());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->wide, home);
    EXPECT_EQ(found->narrow, narrow(home));
}

TEST_F(TempEnvironment, TheBaseDirectoryIsSearchedOnceForBothForms) {
    ScratchDir scratch;
    const std::wstring first = scratch.makeDirectory(L"first");
    const std::wstring second = scratch.makeDirectory(L"second");
    setVariable(L"TMP", first + L"\\");
    setVariable(L"TEMP", first + L"\\");
    EXPECT_EQ(tempDirectoryW(true), first + L"\\");
    setVariable(L"TMP", second + L"\\");
    setVariable(L"TEMP", second + L"\\");
    EXPECT_EQ(tempDirectory(), narrow(first) + "\\");
    EXPECT_EQ(tempDirectoryW(false), first + L"\\");
}

// Key 10009 reaches the search: a system temporary path in short form stays
// short without it and becomes its long form with it (each in a process of
// its own: the base directory is searched once per process).
class TempLongPathKey : public TempEnvironment, public testing::WithParamInterface<bool> {};

TEST_P(TempLongPathKey, DecidesTheFormOfTheEightBitPath) {
    ScratchDir scratch;
    const std::wstring dir = scratch.makeDirectory(L"a rather long directory name");
    const std::wstring shortForm = shortFormOf(dir);
    ASSERT_NE(shortForm, dir);
    runko::format::OverlayTables tables;
    if (GetParam()) tables.config.push_back({10009, "1"});
    runko::test::loadConfig(tables);
    setVariable(L"TMP", shortForm + L"\\");
    setVariable(L"TEMP", shortForm + L"\\");
    EXPECT_EQ(tempDirectory(), narrow(GetParam() ? dir : shortForm) + "\\");
}

INSTANTIATE_TEST_SUITE_P(Key, TempLongPathKey, testing::Bool(),
                         [](const auto& info) { return info.param ? "set" : "absent"; });

// Asks the shell for folder number 28 in 8-bit form, independently of the code under test. Any
// result other than S_OK gives an empty string, which the caller rules out before building paths
// on it.
std::string localAppData8() {
    char path[MAX_PATH] = {};
    return SHGetFolderPathA(nullptr, 28, nullptr, 0, path) == S_OK ? std::string(path) : std::string();
}

TEST(BaseTempSearch, TheLocalApplicationDataCandidateCreatesOstrandAndT) {
    const std::string local = localAppData8();
    ASSERT_FALSE(local.empty());
    const std::string ostrand = local + "\\ostrand";
    const std::string t = ostrand + "\\t";
    // This test works in the real profile of the user, so it notes which of the two directories
    // were there before and removes only those it caused to be made.
    const bool hadOstrand = GetFileAttributesA(ostrand.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool hadT = GetFileAttributesA(t.c_str()) != INVALID_FILE_ATTRIBUTES;

    const std::optional<BaseTempDir> found =
        searchBaseTempDirectory(baseTempCandidates(true, true), systemTempPathReader());
    ASSERT_TRUE(found.has_value());
    // With the local candidate switched on, it is row 0 and pushes the system path to row 1.
    EXPECT_EQ(found->candidate, 0u);
    EXPECT_EQ(found->narrow, t);
    EXPECT_EQ(found->wide, runko::platform::fromFileCodePage(t));
    EXPECT_TRUE(directoryExists(runko::platform::fromFileCodePage(t)));

    // The inner directory has to go first, since RemoveDirectory takes only empty ones. If
    // something else lies in either directory, the call fails and the contents stay.
    if (!hadT) RemoveDirectoryA(t.c_str());
    if (!hadOstrand) RemoveDirectoryA(ostrand.c_str());
}

// --- reserved names and the private directory ---

TEST_F(TempEnvironment, ReservesAnRkoFileInTheBaseDirectory) {
    ScratchDir scratch;
    setVariable(L"TMP", scratch.path() + L"\\");
    setVariable(L"TEMP", scratch.path() + L"\\");
    const std::string name = reserveTempFileName();
    const std::string prefix = narrow(scratch.path()) + "\\rko";
    EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    EXPECT_TRUE(fileExists(runko::platform::fromFileCodePage(name))) << name;
    EXPECT_NE(reserveTempFileName(), name);
}

// The base directory is found once; when it has gone since, the system can
// make no temporary file there and a made-up name is used.
TEST_F(TempEnvironment, FallsBackToAnRkoNameWhenNoTemporaryFileCanBeMade) {
    ScratchDir scratch;
    const std::wstring gone = scratch.makeDirectory(L"gone");
    setVariable(L"TMP", gone);
    setVariable(L"TEMP", gone);
    ASSERT_EQ(tempDirectoryW(true), gone + L"\\");  // the system adds the backslash
    ASSERT_TRUE(RemoveDirectoryW(gone.c_str()));

    const std::string name = reserveTempFileName();
    const std::string prefix = narrow(gone) + "\\rko";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    const std::string number = name.substr(prefix.size());
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_FALSE(fileExists(runko::platform::fromFileCodePage(name)));
}

// The text is allocated by Windows and must be released with LocalFree, so it is copied first. A
// SID that cannot be converted gives an empty string.
std::wstring sidString(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

std::wstring currentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256];
    DWORD size = 0;
    std::wstring sid;
    // The buffer receives both the structure and the SID it points to, so the SID is turned into
    // text while the buffer is still alive. If the query fails, the result is empty.
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        sid = sidString(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    CloseHandle(token);
    return sid;
}

TEST(PrivateTempDir, TheDescriptorIsTheProtectedThreeEntryList) {
    // Starts with a value other than zero, so the check below proves that a successful call resets
    // the error.
    DWORD error = 1;
    const runko::platform::UniqueLocal descriptor = privateDirSecurityDescriptor(error);
    ASSERT_TRUE(descriptor) << error;
    EXPECT_EQ(error, 0u);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::wstring sddl = text;
    LocalFree(text);
    // In SDDL this is a protected list with three allow entries: administrators, owner rights and
    // the local system. Each has full access, which files and subdirectories inherit. The order of
    // the entries is part of the comparison.
    EXPECT_EQ(sddl, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)");
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
}

TEST_F(TempEnvironment, CreatesThePrivateDirectoryBesideAReservedName) {
    ScratchDir scratch;
    setVariable(L"TMP", scratch.path() + L"\\");
    setVariable(L"TEMP", scratch.path() + L"\\");
    ASSERT_TRUE(privateTempDir().empty());

    const long long before = std::time(nullptr);
    createPrivateTempDir();
    const long long after = std::time(nullptr);
    const std::string dir = privateTempDir();

    std::smatch parts;
    const std::string base = narrow(scratch.path());
    ASSERT_TRUE(std::regex_match(dir, parts, std::regex(R"((.*\\rko[0-9A-Fa-f]+\.tmp)_dir(\d+))"))) << dir;
    EXPECT_EQ(dir.compare(0, base.size() + 1, base + "\\"), 0) << dir;
    EXPECT_TRUE(fileExists(runko::platform::fromFileCodePage(parts[1].str())));  // the reserved name stays
    const long long seconds = std::stoll(parts[2].str());
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    ASSERT_TRUE(directoryExists(runko::platform::fromFileCodePage(dir)));

    // What survives of the access list. Windows keeps the protected list as
    // asked; Wine keeps an approximation (no administrators entry, owner rights
    // as the user). Every entry left must be one we asked for, with full access
    // inherited by files and subdirectories, and the system's entry must be there.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(runko::platform::fromFileCodePage(dir).c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    const std::wstring user = currentUserSid();
    bool systemSeen = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* header = static_cast<ACE_HEADER*>(ace);
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const std::wstring sid = sidString(&allowed->SidStart);
        SCOPED_TRACE(printable(sid));
        EXPECT_TRUE(sid == L"S-1-5-18" || sid == L"S-1-5-32-544" || sid == L"S-1-3-4" || sid == user);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, DWORD(FILE_ALL_ACCESS));
        EXPECT_EQ(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        systemSeen = systemSeen || sid == L"S-1-5-18";
    }
    EXPECT_TRUE(systemSeen);
    LocalFree(descriptor);

    clearPrivateTempDir();
    EXPECT_TRUE(privateTempDir().empty());
}

// A directory link inside the private directory, also one folder down, is
// not descended into when the directory goes: the files it points at stay.
// Both removals: the fatal exit's and the JVM exit hook's quiet one. Windows
// then removes the link itself; Wine 8 resolves a link before it removes
// anything, so there the link's RemoveDirectory reaches the (non-empty)
// target, fails, and the link stays with the private directory around it.
TEST_F(TempEnvironment, RemovingThePrivateDirectoryLeavesTheTargetsOfLinks) {
    ScratchDir scratch;
    const std::wstring outside = scratch.makeDirectory(L"outside");
    scratch.makeDirectory(L"outside\\sub");
    const std::wstring kept[] = {outside + L"\\keep.txt", outside + L"\\sub\\deep.txt"};
    for (const std::wstring& file : kept) ASSERT_TRUE(runko::test::writeTextFile(file, "precious"));
    const std::wstring base = scratch.makeDirectory(L"base");
    setVariable(L"TMP", base + L"\\");
    setVariable(L"TEMP", base + L"\\");
    for (void (*removal)() : {&removePrivateTempDir, &removePrivateTempDirQuietly}) {
        createPrivateTempDir();
        const std::wstring dir = runko::platform::fromFileCodePage(privateTempDir());
        ASSERT_TRUE(CreateDirectoryW((dir + L"\\lib").c_str(), nullptr));
        ASSERT_TRUE(runko::test::makeUnixSymlink(outside, dir + L"\\linked"));
        ASSERT_TRUE(runko::test::makeUnixSymlink(outside, dir + L"\\lib\\linked"));
        ASSERT_TRUE(runko::test::writeTextFile(dir + L"\\app.jar", "extracted"));
        removal();
        for (const std::wstring& file : kept) EXPECT_TRUE(fileExists(file)) << printable(file);
        EXPECT_FALSE(fileExists(dir + L"\\app.jar"));
        std::vector<std::wstring> left;
        for (const wchar_t* name : {L"\\linked", L"\\lib\\linked", L"\\lib", L""}) {
            if (GetFileAttributesW((dir + name).c_str()) != INVALID_FILE_ATTRIBUTES) left.push_back(dir + name);
        }
        if (!left.empty()) {  // Wine: the links and the folders holding them
            EXPECT_EQ(left.size(), 4u);
            for (const std::wstring& link : {dir + L"\\linked", dir + L"\\lib\\linked"}) {
                EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << printable(link);
            }
        }
        // What the test leaves: the links go with Linux's rm, which never follows them.
        runko::test::removeUnixPath(dir);
        clearPrivateTempDir();
    }
}

// Without the private directory's own access list nothing is created: a
// directory with the inherited list of a shared temporary folder would let
// other users in. The start ends with the temporary-directory message.
TEST_F(TempEnvironment, EndsTheProcessWithoutCreatingAnythingWhenTheDescriptorCannotBeBuilt) {
    // One folder for this test and its death test's process, which runs the
    // test again up to the statement and ends there.
    const std::wstring base = runko::test::longTempPath() + L"rkt-no-descriptor";
    runko::test::removeTree(base);
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    setVariable(L"TMP", base);
    setVariable(L"TEMP", base);
    ASSERT_EQ(tempDirectoryW(true), base + L"\\");
    auto failing = [](DWORD& error) {
        error = ERROR_INVALID_PARAMETER;
        return runko::platform::UniqueLocal();
    };
    EXPECT_EXIT(createPrivateTempDirWith(failing), testing::ExitedWithCode(1), "");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"\\rko*").c_str(), &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "left " << printable(data.cFileName);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    runko::test::removeTree(base);
}

// The system's temporary path: GetTempPath2 where the system has it (the
// local system's own folder instead of the shared C:\Windows\Temp), else
// GetTempPath; a GetTempPath2 that fails skips the candidate rather than
// falling back to the shared folder.
namespace fake_temp_paths {
template <typename Char>
DWORD answer(const Char* path, DWORD size, Char* buffer) {
    const std::basic_string<Char> text(path);
    if (text.size() >= size) return DWORD(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return DWORD(text.size());
}
DWORD WINAPI systemTempA(DWORD size, LPSTR buffer) { return answer("C:\\Windows\\SystemTemp\\", size, buffer); }
DWORD WINAPI systemTempW(DWORD size, LPWSTR buffer) { return answer(L"C:\\Windows\\SystemTemp\\", size, buffer); }
DWORD WINAPI sharedTempA(DWORD size, LPSTR buffer) { return answer("C:\\Windows\\Temp\\", size, buffer); }
DWORD WINAPI sharedTempW(DWORD size, LPWSTR buffer) { return answer(L"C:\\Windows\\Temp\\", size, buffer); }
DWORD WINAPI failingA(DWORD, LPSTR) { return 0; }
DWORD WINAPI failingW(DWORD, LPWSTR) { return 0; }
DWORD WINAPI tooLongA(DWORD size, LPSTR) { return size + 10; }
DWORD WINAPI tooLongW(DWORD size, LPWSTR) { return size + 10; }
}  // namespace fake_temp_paths

TEST(SystemTempPath, PrefersGetTempPath2AndNeverFallsBackFromItsFailure) {
    using namespace fake_temp_paths;
    struct Case {
        const char* what;
        TempPathFunctions functions;
        const char* path;  // none: the candidate is skipped
    };
    const Case cases[] = {
        {"GetTempPath2 present", {systemTempA, systemTempW, sharedTempA, sharedTempW}, "C:\\Windows\\SystemTemp\\"},
        {"GetTempPath2 missing", {nullptr, nullptr, sharedTempA, sharedTempW}, "C:\\Windows\\Temp\\"},
        {"GetTempPath2 fails", {failingA, failingW, sharedTempA, sharedTempW}, nullptr},
        {"longer than the buffer", {tooLongA, tooLongW, sharedTempA, sharedTempW}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string narrowPath;
        std::wstring widePath;
        EXPECT_EQ(systemTempPathWith(c.functions, narrowPath), c.path != nullptr);
        EXPECT_EQ(systemTempPathWith(c.functions, widePath), c.path != nullptr);
        if (!c.path) continue;
        EXPECT_EQ(narrowPath, c.path);
        EXPECT_EQ(widePath, std::wstring(c.path, c.path + strlen(c.path)));
    }
    // Wine 8 has no GetTempPath2; Windows 11 has it in kernel32.
    const TempPathFunctions system = systemTempPathFunctions();
    EXPECT_EQ(system.fallbackW, &GetTempPathW);
    EXPECT_EQ(system.preferredW == nullptr, system.preferredA == nullptr);
}

// Ten failed attempts end the process (message 1009 with "7", exit code 1).
TEST_F(TempEnvironment, EndsTheProcessWhenThePrivateDirectoryCannotBeCreated) {
    ScratchDir scratch;
    const std::wstring gone = scratch.makeDirectory(L"gone");
    setVariable(L"TMP", gone);
    setVariable(L"TEMP", gone);
    ASSERT_EQ(tempDirectoryW(true), gone + L"\\");  // the system adds the backslash
    ASSERT_TRUE(RemoveDirectoryW(gone.c_str()));
    setVariable(L"TMP", scratch.path());  // the death test needs a temporary directory itself
    setVariable(L"TEMP", scratch.path());
    EXPECT_EXIT(createPrivateTempDir(), testing::ExitedWithCode(1), "");
}

}  // namespace
