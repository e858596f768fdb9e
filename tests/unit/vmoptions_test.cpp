/*
 * Checks how JVM options are gathered from files, single lines, token lists and, at the end, from
 * all sources combined. A VmOptionCollector passes through the calls and accumulates the options,
 * the class path directives and the record of files being read, so the order of calls decides the
 * result. Helpers write option files to a scratch folder or beside the test executable and supply
 * version-specific entries through callbacks. Separate groups cover the wildcard and version
 * conditions that pick such an entry.
 */
#include <windows.h>

#include "launch/vmoptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/paths.h"
#include "launch_fixtures.h"
#include "unit/core_test_log.h"

using runko::launch::addVmOptionLine;
using runko::launch::addVmOptionTokens;
using runko::launch::collectVmOptions;
using runko::launch::findVersionSpecificEntry;
using runko::launch::majorJavaVersion;
using runko::launch::matchWildcard;
using runko::launch::openVmOptionsFileFor;
using runko::launch::readVmOptionsFile;
using runko::launch::UniqueStdioFile;
using runko::launch::versionConditionMatches;
using runko::launch::VersionSpecificEntries;
using runko::launch::VmOptionCollector;
using runko::launch::VmOptionSources;
using runko::test::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Text mode matters: the Microsoft C runtime turns \r\n into \n and treats Ctrl-Z as the end of
// the file, and tests below expect both. A file that cannot be opened gives an empty pointer.
UniqueStdioFile openText(const std::wstring& path) { return UniqueStdioFile(_wfopen(path.c_str(), L"rt")); }

// Starts with a fresh collector on each call, so counts and options from an earlier read do not
// carry over. The path goes along with the open file because relative includes are resolved
// against it.
VmOptionCollector readFile(const std::wstring& path) {
    VmOptionCollector collector;
    readVmOptionsFile(&path, openText(path), collector);
    return collector;
}

// Builds the callback form of a plain list. Both lambdas hold their own copy of the list, so the
// result may outlive the argument, but `conditionsRead` is kept as a pointer and its target must
// live as long as the result is used.
VersionSpecificEntries entriesOf(std::vector<std::pair<std::string, std::wstring>> entries,
                                 int* conditionsRead = nullptr) {
    VersionSpecificEntries result;
    result.count = int(entries.size());
    result.condition = [entries, conditionsRead](int i) {
        // Counting the reads lets a test prove that the walk stopped early, which the returned
        // index alone would not show.
        if (conditionsRead) ++*conditionsRead;
        return entries[size_t(i)].first;
    };
    result.options = [entries](int i) { return entries[size_t(i)].second; };
    return result;
}

// A file next to the test executable, removed at the end of the test. Tests run
// in parallel processes of the same executable, so a named mutex keeps two of
// them from writing the same file at once.
struct FileBesideExecutable {
    // Every process that passes this name gets a handle to the same mutex. FALSE leaves it unowned
    // at creation; the wait in the constructor is what takes it.
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\runko-unit-files-beside-executable");
    std::wstring path;
    FileBesideExecutable(const std::wstring& name, const std::string& bytes)
        : path(runko::env::exeDirectoryW() + name) {
        // Must come before the write, or two processes could have the same file open. If a process
        // died while holding the mutex, Windows still hands it to the next waiter.
        WaitForSingleObject(lock, INFINITE);
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the test reads it. Binary mode keeps line ends as written.
        std::ofstream(path.c_str(), std::ios::binary) << bytes;
    }
    ~FileBesideExecutable() {
        // The file goes while the mutex is still held; after the release, another process could
        // already have written its own file under this name.
        DeleteFileW(path.c_str());
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
    // A copy would delete the file and release the mutex a second time.
    FileBesideExecutable(const FileBesideExecutable&) = delete;
    FileBesideExecutable& operator=(const FileBesideExecutable&) = delete;
};

// The test executable's own .vmoptions file name: "runko_unit_tests.vmoptions".
std::wstring launcherFileName() {
    const std::wstring& exe = runko::env::exePathW();
    const size_t directory = runko::env::exeDirectoryW().size();
    // Takes off the directory and the four characters of ".exe". For C:\t\runko_unit_tests.exe the
    // directory has 5 characters and the path 25, so 25 - 4 - 5 = 16 characters remain:
    // runko_unit_tests. This relies on the directory ending in its separator.
    return exe.substr(directory, exe.size() - 4 - directory) + L".vmoptions";
}

TEST(MatchWildcard, StarsQuestionMarksAndLiteralsCoverTheWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"17*", "17.0.2", true},
        {"17*", "1.8.0_292", false},
        {"17", "17.0.2", false},  // the whole text must be covered
        {"*", "anything", true},
        {"", "17", false},
        {"", "", true},
        {"*", "", true},
        {"1.8.0_2??", "1.8.0_292", true},
        {"1.8.0_2??", "1.8.0_29", false},
        {"?", "", false},
        {"*.0.*", "17.0.2", true},
        {"*.0.*", "17.1.2", false},
        {"1*2*3", "1xx2yy3", true},
        {"1*2*3", "1xx2yy3z", false},
        {"a**b", "ab", true},
        {"ABC", "abc", false},  // case-sensitive
        {"*-ea", "21-ea", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(matchWildcard(c.pattern, c.text), c.matches);
    }
}

TEST(VersionCondition, StarPatternAndMinMaxForms) {
    struct Case {
        const char* condition;
        const char* version;
        bool matches;
    };
    // A leading star marks the pattern form and is not part of the pattern: "*17*" tests the
    // version text against "17*", and "**" against "*". The other form compares major versions,
    // inclusive at both ends: 1.8.0_292 counts as 8, so it fits "8-8" and also "-17", whose
    // missing minimum sets no lower limit. "11-" asks for at least 11 and at most 0, which no
    // version meets.
    const Case cases[] = {
        {"*17*", "17.0.2", true},   {"*17*", "1.8.0_292", false},
        {"*", "17.0.2", false},  // a star alone is the marker with an empty pattern
        {"**", "17.0.2", true},     {"*1.8*", "1.8.0_292", true},
        {"8-8", "1.8.0_292", true}, {"8-8", "17.0.2", false},
        {"11-17", "11.0.20", true}, {"11-17", "17", true},
        {"11-17", "21.0.1", false}, {"11-17", "1.8.0_292", false},
        {"-17", "1.8.0_292", true}, {"-17", "21", false},
        {"11-", "11.0.2", false},                           // the maximum reads as 0
        {"17", "17.0.2", false},                            // neither form
        {"", "17.0.2", false},      {"8x-11y", "9", true},  // numbers from their leading digits
        {"1-1", "1", true},                                 // a lone 1 is major 1
        {"0-0", "", false},                                 // no version: no match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " with " + c.version);
        EXPECT_EQ(versionConditionMatches(c.condition, c.version), c.matches);
    }
    // A leading 1 passes the role of major to the second component, so 1.8 is 8. The unreadable
    // "zulu" token gives 0, while an empty version gives -1, which keeps it apart from a real 0
    // and outside "0-0".
    EXPECT_EQ(majorJavaVersion("1.8.0_292"), 8);
    EXPECT_EQ(majorJavaVersion("17.0.2+8"), 17);
    EXPECT_EQ(majorJavaVersion("zulu-17"), 0);
    EXPECT_EQ(majorJavaVersion(""), -1);
}

TEST(VersionCondition, FirstMatchingEntryWinsAndLaterOnesAreNotExamined) {
    int read = 0;
    const VersionSpecificEntries entries = entriesOf({{"*17*", L"-Dseventeen"}, {"8-8", L"-Deight"}}, &read);
    // "*17*" is read and fails, then "8-8" matches at index 1, hence two reads.
    EXPECT_EQ(findVersionSpecificEntry(entries, "1.8.0_292"), std::optional<int>(1));
    EXPECT_EQ(read, 2);
    read = 0;
    EXPECT_EQ(findVersionSpecificEntry(entries, "17.0.2"), std::optional<int>(0));
    EXPECT_EQ(read, 1);
    read = 0;
    EXPECT_EQ(findVersionSpecificEntry(entries, "21"), std::nullopt);
    EXPECT_EQ(findVersionSpecificEntry(entries, ""), std::nullopt);  // no selected version: nothing examined
    // Both reads belong to the "21" call, which tried each entry in vain; the counter is not reset
    // before the empty version, so any read there would show.
    EXPECT_EQ(read, 2);
    // A condition of neither form does not stop the walk.
    EXPECT_EQ(findVersionSpecificEntry(entriesOf({{"17", L"-Da"}, {"17-17", L"-Db"}}), "17.0.2"),
              std::optional<int>(1));
}

TEST(VmOptionsFile, TrimsSkipsCommentsAndEmptyLinesKeepsInnerHash) {
    ScratchFolder folder;
    // The text mixes \r\n and \n and ends without a line break, so the last option must be taken
    // at the end of the file too. Only a # that comes first after trimming starts a comment, which
    // is why "a#b" survives.
    const std::wstring file = folder.write(
        L"a.vmoptions", "# a comment\r\n\r\n   \t\n  \t-Xmx512m  \t\r\n-Dfoo=a#b\n  # indented comment\n-Dlast");
    EXPECT_THAT(readFile(file).options, ElementsAre("-Xmx512m", "-Dfoo=a#b", "-Dlast"));
}

TEST(VmOptionsFile, CtrlZEndsTheFileAndLongLinesArriveInPieces) {
    ScratchFolder folder;
    // "-Db" is kept although Ctrl-Z rather than a line break ends it; "-Dc" behind the mark is not
    // reached.
    EXPECT_THAT(readFile(folder.write(L"z.vmoptions", "-Da\n-Db\x1a\n-Dc\n")).options, ElementsAre("-Da", "-Db"));

    // The prefix "-Dlong=" is 7 characters, which the subtraction makes up for. One read takes at
    // most 29999 characters, so the line arrives as 29999 and then 100, and each piece becomes an
    // option of its own.
    const std::string longOption = "-Dlong=" + std::string(29999 + 100 - 7, 'x');  // 30099 bytes
    const VmOptionCollector collector = readFile(folder.write(L"long.vmoptions", longOption + "\n-Dafter\n"));
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(collector.options.size(), 3u);
    EXPECT_EQ(collector.options[0], longOption.substr(0, 29999));
    EXPECT_EQ(collector.options[1], longOption.substr(29999));
    EXPECT_EQ(collector.options[2], "-Dafter");
}

TEST(VmOptionsFile, BytesAreWidenedOneByOneAndAByteOrderMarkStays) {
    ScratchFolder folder;
    // Under the Windows-1252 file code page 0xE9 widens to U+00E9 and converts
    // back to the same byte.
    const VmOptionCollector collector = readFile(folder.write(L"b.vmoptions", "\xEF\xBB\xBF-Dbom\n-Dname=caf\xE9\n"));
    EXPECT_THAT(collector.options, ElementsAre("\xEF\xBB\xBF-Dbom", "-Dname=caf\xE9"));
}

TEST(VmOptionsFile, MissingFileAddsNothing) {
    VmOptionCollector collector;
    // An empty file pointer is a valid input and means there is no such file; the path may be null
    // with it.
    readVmOptionsFile(nullptr, UniqueStdioFile(), collector);
    EXPECT_THAT(collector.options, IsEmpty());
}

TEST(VmOptionLine, ClassPathDirectivesNeedTheirBlankAndTheLastOfEachKindWins) {
    VmOptionCollector collector;
    // Exactly one blank separates a directive from its value: the second blank after
    // "-classpath/p" belongs to the value and stays. Without a blank, or in capitals, the line is
    // an ordinary option. y.jar replaces x.jar instead of being joined to it.
    for (const wchar_t* line :
         {L"-classpath/a x.jar", L"-classpath/a y.jar", L"-classpath/p  two  blanks", L"-classpath over.jar",
          L"-classpath", L"-classpath/p", L"-Xmx1g", L"-CLASSPATH up.jar"}) {
        addVmOptionLine(nullptr, line, collector);
    }
    EXPECT_EQ(collector.classPathSuffix, std::optional<std::string>("y.jar"));
    EXPECT_EQ(collector.classPathPrefix, std::optional<std::string>(" two  blanks"));
    EXPECT_EQ(collector.classPathOverride, std::optional<std::string>("over.jar"));
    EXPECT_THAT(collector.options, ElementsAre("-classpath", "-classpath/p", "-Xmx1g", "-CLASSPATH up.jar"));
}

TEST(VmOptionLine, CharactersOutsideTheFileCodePageBecomeQuestionMarks) {
    VmOptionCollector collector;
    // Greek alpha has no place in code page 1252 and becomes "?", while U+00E9 maps to the byte
    // 0xE9. The expected bytes hold only under that code page.
    addVmOptionLine(nullptr, L"-Dgreek=\x03B1\x00E9", collector);
    EXPECT_THAT(collector.options, ElementsAre("-Dgreek=?\xE9"));
}

TEST(VmOptionsInclude, FileOptionsAppearWhereTheIncludeStandsAndRelativeNamesFollowTheIncludingFile) {
    ScratchFolder folder;
    // "deeper\c.vmoptions" is found under sub because the name is resolved against b's folder, not
    // against that of the file where reading began.
    folder.write(L"sub\\b.vmoptions", "-Dfrom=b\n-classpath/a b.jar\n-include-options deeper\\c.vmoptions\n");
    folder.write(L"sub\\deeper\\c.vmoptions", "-Dfrom=c\n");
    const std::wstring a = folder.write(
        L"a.vmoptions",
        "-Da1\n-classpath/a a.jar\n-include-options sub\\b.vmoptions\n-Da2\n-include-options missing.vmoptions\n");
    const VmOptionCollector collector = readFile(a);
    EXPECT_THAT(collector.options, ElementsAre("-Da1", "-Dfrom=b", "-Dfrom=c", "-Da2"));
    EXPECT_EQ(collector.classPathSuffix, std::optional<std::string>("b.jar"));  // the include's directive came later
    // A file has to leave this list once it is finished; otherwise a later, harmless include of it
    // would be taken for a cycle.
    EXPECT_THAT(collector.filesBeingRead, IsEmpty());
}

TEST(VmOptionsInclude, ACycleIsReadOnceAndEnds) {
    ScratchFolder folder;
    // The inner include is skipped without ending the outer file, so "-Dafter" is still read.
    const std::wstring self = folder.write(L"self.vmoptions", "-Dself\n-include-options self.vmoptions\n-Dafter\n");
    EXPECT_THAT(readFile(self).options, ElementsAre("-Dself", "-Dafter"));

    // The include reaches y.vmoptions by a detour and in another letter case, both of which
    // Windows accepts. When y then includes x, the nesting check must still recognise x as a file
    // being read.
    folder.write(L"x.vmoptions", "-Dx\n-include-options sub\\..\\Y.VMOPTIONS\n");
    folder.write(L"y.vmoptions", "-Dy\n-include-options x.vmoptions\n");
    EXPECT_THAT(readFile(folder.path() + L"x.vmoptions").options, ElementsAre("-Dx", "-Dy"));
    // The same file may be included twice in a row; only nesting is a cycle.
    folder.write(L"twice.vmoptions", "-include-options y.vmoptions\n-include-options y.vmoptions\n");
    EXPECT_THAT(readFile(folder.path() + L"twice.vmoptions").options, ElementsAre("-Dy", "-Dx", "-Dy", "-Dx"));
}

// A chain of includes deeper than the bound stops at it with one logged
// error; so does a chain of files that each include the next twice (which
// would read 2^30 files), at the bound on files in all.
TEST(VmOptionsInclude, DeepChainsAndRepeatedIncludesStopAtTheirBounds) {
    ScratchFolder folder;
    // Has to stay above kMaxVmOptionsDepth, or the chain would end by itself before the bound is
    // reached.
    constexpr int kChain = 600;
    for (int i = 0; i < kChain; ++i) {
        folder.write(
            L"chain" + std::to_wstring(i) + L".vmoptions",
            "-Dlevel" + std::to_string(i) + "\n-include-options chain" + std::to_string(i + 1) + ".vmoptions\n");
    }
    runko::test::LogCapture log;
    const VmOptionCollector deep = readFile(folder.path() + L"chain0.vmoptions");
    // Each file adds one option before its include, so the number of options equals the depth
    // reached. Levels count from 0, which makes the last one the bound minus 1.
    EXPECT_EQ(deep.options.size(), runko::launch::kMaxVmOptionsDepth);
    EXPECT_EQ(deep.options.back(), "-Dlevel" + std::to_string(runko::launch::kMaxVmOptionsDepth - 1));
    EXPECT_THAT(deep.filesBeingRead, IsEmpty());

    constexpr int kDoubling = 30;
    for (int i = 0; i < kDoubling; ++i) {
        const std::string next = "-include-options twice" + std::to_string(i + 1) + ".vmoptions\n";
        folder.write(L"twice" + std::to_wstring(i) + L".vmoptions", "-Dt\n" + next + next);
    }
    const VmOptionCollector repeated = readFile(folder.path() + L"twice0.vmoptions");
    EXPECT_EQ(repeated.filesRead, runko::launch::kMaxVmOptionsFiles);
    // Every file read adds a single "-Dt", so options and files read must agree.
    EXPECT_EQ(repeated.options.size(), size_t(runko::launch::kMaxVmOptionsFiles));
    EXPECT_TRUE(log.contains("ERROR: vmoptions file ")) << log.text();
}

TEST(VmOptionTokens, OnlyIncludeOptionsJoinsTheNextToken) {
    // A token list has no including file, so the relative name is looked up beside the executable;
    // the file must therefore be there and not in a scratch folder.
    const FileBesideExecutable opts(L"rko-tokens.vmoptions", "-Dfrom=tokens\n");
    VmOptionCollector collector;
    // "-classpath" and "x.jar" as separate tokens stay two plain options, while "-classpath y.jar"
    // in one token holds its blank and acts as a directive. The final "-include-options" has no
    // token to join and is kept as it is.
    addVmOptionTokens({L"-Da", L"-include-options", L"rko-tokens.vmoptions", L"-classpath", L"x.jar",
                       L"-classpath y.jar", L"-include-options"},
                      collector);
    EXPECT_THAT(collector.options, ElementsAre("-Da", "-Dfrom=tokens", "-classpath", "x.jar", "-include-options"));
    EXPECT_EQ(collector.classPathOverride, std::optional<std::string>("y.jar"));
}

TEST(LauncherVmOptionsFile, NameWithoutExeIsTriedBeforeTheFullName) {
    ScratchFolder folder;
    const std::wstring exe = folder.path() + L"svc.exe";
    EXPECT_FALSE(openVmOptionsFileFor(exe));
    folder.write(L"svc.exe.vmoptions", "-Dlong\n");
    VmOptionCollector collector;
    readVmOptionsFile(nullptr, openVmOptionsFileFor(exe), collector);
    folder.write(L"svc.vmoptions", "-Dshort\n");
    // Both files exist now and only the shorter name is read; if the longer one were read as well,
    // a second "-Dlong" would follow.
    readVmOptionsFile(nullptr, openVmOptionsFileFor(exe), collector);
    EXPECT_THAT(collector.options, ElementsAre("-Dlong", "-Dshort"));
}

TEST(CollectVmOptions, EverySourceInItsOrder) {
    ScratchFolder folder;
    const std::wstring included = folder.write(L"inc.vmoptions", "-Dparam.include\n");
    const FileBesideExecutable launcherFile(launcherFileName(), "-Dlauncher.file\n-classpath/p pre.jar\n");

    VmOptionSources sources;
    // The quotes keep the blank inside "-Dparam 2" and protect the included path, which may
    // contain blanks. The options of the included file appear between the neighbouring parameters.
    sources.vmParameters = L"-Dparam1 \"-Dparam 2\" -include-options \"" + included + L"\" -Dparam3";
    sources.versionEntries = entriesOf({{"*21*", L"-Dwrong"}, {"17-17", L"-Dspecific1 -Dspecific2"}});
    sources.selectedVersion = "17.0.2";
    sources.language = "de";
    sources.country = "CH";
    sources.readLauncherVmOptions = true;
    sources.jArgumentsAreVmOptions = true;
    // Of the two sun.locale.formatasdefault arguments only the later one, false, reaches the
    // options. "-J" is cut from the front, whatever follows, so "-Jy" yields "y"; the plain "x" is
    // no VM option and is left out.
    const std::vector<std::wstring> arguments = {
        L"-J-Dfirst", L"x", L"-Dsun.locale.formatasdefault=true", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=false",
        L"-Jy"};
    VmOptionCollector collector;
    // Options already present stay in front, since each source appends.
    collector.options = {"-Dsystem.property=1"};
    collectVmOptions(sources, arguments, collector);
    EXPECT_THAT(collector.options,
                ElementsAre("-Dsystem.property=1", "-Dparam1", "-Dparam 2", "-Dparam.include", "-Dparam3",
                            "-Dspecific1", "-Dspecific2", "-Dsun.locale.formatasdefault=false", "-Duser.language=de",
                            "-Duser.country=CH", "-Dlauncher.file", "-Dfirst", "-Xmx1g", "y"));
    EXPECT_EQ(collector.classPathPrefix, std::optional<std::string>("pre.jar"));
}

TEST(CollectVmOptions, SwitchedOffSourcesAddNothing) {
    // The file really exists, so its absence from the result shows that the switch was off and not
    // that there was nothing to read.
    const FileBesideExecutable launcherFile(launcherFileName(), "-Dlauncher.file\n");
    VmOptionSources sources;                                 // key 166 and key 125 are 0
    sources.versionEntries = entriesOf({{"**", L"-Dany"}});  // no selected version
    sources.language = "fr";
    VmOptionCollector collector;
    collectVmOptions(sources, {L"-J-Dx=1", L"-Dsun.locale.formatasdefault=true"}, collector);
    // With the value true, the language set above adds no -Duser.language; the second half passes
    // "no" and gets it. "-J-Dx=1" is ignored because its switch is off.
    EXPECT_THAT(collector.options, ElementsAre("-Dsun.locale.formatasdefault=true"));

    // `sources` is used again with its language and no country, so only -Duser.language may
    // appear, without an empty -Duser.country beside it.
    VmOptionCollector withoutCountry;
    sources.vmParameters = L"\"\" -Da";  // an empty token is kept here; the assembly drops it later
    collectVmOptions(sources, {L"-Dsun.locale.formatasdefault=no"}, withoutCountry);
    EXPECT_THAT(withoutCountry.options,
                ElementsAre("", "-Da", "-Dsun.locale.formatasdefault=no", "-Duser.language=fr"));
}

}  // namespace
