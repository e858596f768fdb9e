// The message LoadDLL shows when no JVM library could be loaded, chosen by what
// the last candidate that passed its check came from; and the other failures
// of discovery that the user sees. Console display (key 107 = 0): the text goes
// to standard error.
#include "jvmsearch_support.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

constexpr int32_t kSearchSequence = 128;
constexpr int32_t kApplicationId = 160;

using JvmMessages = JvmSearchTest;

// Checks a failure of discovery: exit code 1, the message somewhere on standard error, and no text
// about launching the JVM, which would mean the run got past discovery. The message is searched
// for and not compared whole, since more lines may follow it; line ends are unified first because
// it may span several lines.
void expectMessage(const ProcessResult& result, const std::string& message) {
    EXPECT_EQ(result.exitCode, 1u) << result;
    EXPECT_NE(withUnixLineEnds(result.stderrBytes).find(message), std::string::npos)
        << "expected on standard error: " << message << "\n"
        << result;
    EXPECT_EQ(result.stderrBytes.find("launching the JVM"), std::string::npos) << result;
}

TEST_F(JvmMessages, NothingPassed) {
    layRuntime(relative(L"old"), {"1.6.0_45"});
    configure(Key::MinJavaVersion, "17");
    configure(kSearchSequence, "A" + utf8(relative(L"old")));
    run();
    expectMessage(result, messageShown(Msg::NoJvmFoundBits, "64"));
    EXPECT_TRUE(logged(L"ERROR: No JVM found"));
    // This line belongs to a candidate that passed its check and then did not load. Here none
    // passed, so no library was tried.
    EXPECT_FALSE(logged(L"ERROR: Could not get DLL-Handle."));
}

// When nothing passes, the log names every candidate and why it was turned
// down, once where it happened and once more together after "No JVM found";
// the message keeps its text.
TEST_F(JvmMessages, NothingPassedNamesEveryRejectedCandidateAndWhy) {
    // With bounds 17 to 21 each candidate fails for one reason: 11.0.2 is too low and 22 too high,
    // 21-ea is an early-access build, the 17.0.2 in broken fits but its version run ends with exit
    // code 1, and the folder none does not exist.
    const std::wstring old = layRuntime(relative(L"old"), {"11.0.2"});
    const std::wstring newer = layRuntime(relative(L"newer"), {"22"});
    const std::wstring early = layRuntime(relative(L"early"), {"21-ea"});
    const std::wstring broken = layRuntime(relative(L"broken"), {"17.0.2", JvmLibrary::Working, L"server", 1});
    configure(Key::MinJavaVersion, "17");
    configure(Key::MaxJavaVersion, "21");
    configure(kSearchSequence, "A" + utf8(relative(L"old")) + ";A" + utf8(relative(L"newer")) + ";A" +
                                   utf8(relative(L"early")) + ";A" + utf8(relative(L"broken")) + ";A" +
                                   utf8(relative(L"none")));
    run();
    expectMessage(result, messageShown(Msg::NoJvmFoundBits, "64"));
    const std::vector<std::pair<std::wstring, std::wstring>> rejected = {
        {lowerCase(old), L"version 11.0.2 below the minimum 17 (java.min_version)"},
        {lowerCase(newer), L"version 22 above the maximum 21 (java.max_version)"},
        {lowerCase(early), L"early-access build 21-ea (java.allow_early_access is off)"},
        {lowerCase(broken), L"failed to start: \"java -version\" ended with an error or named no version"},
        {lowerCase(relative(L"none\\bin\\java.exe")), L"no such file"},
    };
    const int noJvm = logIndex(L"ERROR: No JVM found");
    ASSERT_GE(noJvm, 0);
    // The 5 is the number of rows in the table above; adding a candidate means changing both.
    const int summary = logIndex(L"Java runtimes rejected: 5", noJvm);
    EXPECT_GT(summary, noJvm);
    for (const auto& [path, reason] : rejected) {
        // The two log lines are worded differently, and the second is searched for from the
        // summary on, so the report made when the candidate was rejected cannot stand in for the
        // one in the summary.
        const int first = logIndex(L"candidate " + path + L" rejected: " + reason);
        EXPECT_GE(first, 0) << path << ": " << reason;
        EXPECT_LT(first, noJvm);
        EXPECT_GT(logIndex(L"rejected " + path + L": " + reason, summary), summary) << path;
    }
    // The message itself names the versions needed, the places and the
    // runtimes turned down, without RUNKO_LOG.
    const std::string shown = utf8(lowerCase(fromUtf8(withUnixLineEnds(result.stderrBytes))));
    // The text was converted to lower case because the launcher may write paths in another case
    // than the test. Anything compared with it must be lower case too, including the variable
    // names and the reasons.
    EXPECT_NE(shown.find("this program needs a 64-bit java runtime, version 17 to 21.\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("searched: " + utf8(lowerCase(relative(L"old"))) + "; "), std::string::npos) << shown;
    // The home variables end the list of places although the configured sequence does not name
    // them, because they are always tried last.
    EXPECT_NE(shown.find("the variable runko_java_home; the variable ostrand_java_home.\n"), std::string::npos)
        << shown;
    for (const auto& [path, reason] : rejected) {
        EXPECT_NE(shown.find("turned down: " + utf8(path) + " (" + utf8(lowerCase(reason)) + ").\n"), std::string::npos)
            << shown;
    }
}

// Nothing is configured and no runtime is laid, so the search runs through to its end and must
// report the usual failure instead of stopping at the missing sequence.
TEST_F(JvmMessages, EmptySequenceStillTriesTheInstallerFileAndBothHomeVariables) {
    run();
    expectMessage(result, messageShown(Msg::NoJvmFoundBits, "64"));
    EXPECT_TRUE(logged(L"Search sequence finished"));
    EXPECT_TRUE(logged(L"ERROR: No JVM found"));
}

TEST_F(JvmMessages, RuntimeOnThePathThatDoesNotLoad) {
    layRuntime(relative(L"onpath"), {"17.0.2", JvmLibrary::Damaged});
    environment[L"PATH"] = relative(L"onpath\\bin") + L";C:\\windows\\system32;C:\\windows";
    configure(kSearchSequence, "S");
    run();
    expectMessage(result, messageShown(Msg::NoJvmFoundBits, "64"));
    // The runtime passed its version check, so the log speaks of a library that could not be
    // loaded, while the user sees the same text as when nothing was found.
    EXPECT_FALSE(logged(L"ERROR: No JVM found"));
    EXPECT_TRUE(logged(L"ERROR: Could not get DLL-Handle."));
    EXPECT_TRUE(logged(L"ERROR: Could not load functions"));
}

TEST_F(JvmMessages, VariableThatDoesNotLoad) {
    layRuntime(relative(L"jdk"), {"17.0.2", JvmLibrary::Damaged});
    environment[L"JAVA_HOME"] = relative(L"jdk");
    configure(kSearchSequence, "EJAVA_HOME");
    run();
    expectMessage(result, messageShown(Msg::Variable64BitNotWorking, "JAVA_HOME"));
    // 193 is the Windows error for a file that is not a valid executable image, which is what the
    // damaged library amounts to.
    EXPECT_TRUE(logged(L"Failed with error code 193"));
}

// Entries without a passing candidate after the last one that passed: the
// message still names where that candidate came from.
TEST_F(JvmMessages, MessageNamesTheLastPassingCandidateNotAnEmptyText) {
    layRuntime(relative(L"jdk"), {"17.0.2", JvmLibrary::Damaged});
    environment[L"JAVA_HOME"] = relative(L"jdk");
    configure(kSearchSequence, "EJAVA_HOME;EJDK_HOME;Bnothing-here");
    run();
    // JAVA_HOME must still be named, not JDK_HOME or the folder from the last entry.
    expectMessage(result, messageShown(Msg::Variable64BitNotWorking, "JAVA_HOME"));
}

TEST_F(JvmMessages, DirectoryThatDoesNotLoad) {
    layRuntime(relative(L"rt"), {"17.0.2", JvmLibrary::NoCreate});
    const std::string entry = utf8(relative(L"rt"));
    configure(kSearchSequence, "A" + entry);
    run();
    // The message names the directory without the type letter A that precedes it in the sequence.
    expectMessage(result, messageShown(Msg::JvmAtDamaged64, entry));
    EXPECT_FALSE(logged(L"ERROR: Could not get DLL-Handle."));  // it loads, but is no JVM
    EXPECT_TRUE(logged(L"ERROR: Could not load functions"));
}

TEST_F(JvmMessages, PreviousInstallationThatDoesNotLoad) {
    const std::wstring id = L"runko-test-msg-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring exe = layRuntime(relative(L"app\\jre"), {"17.0.2", JvmLibrary::Damaged});
    setRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\kelvara\\ostrand\\installations", id, relative(L"app"));
    configure(kApplicationId, utf8(id));
    configure(kSearchSequence, "I");
    run();
    expectMessage(result, messageShown(Msg::JvmCouldNotStart));
    // The failed runtime is marked under the path of its java.exe, as for the candidates from the
    // vendor keys.
    EXPECT_TRUE(logged(L"add non-working java " + lowerCase(exe)));
}

TEST_F(JvmMessages, PackedRuntimeWithoutItsUnpackTool) {
    layRuntime(relative(L"jre"));
    CreateDirectoryW(relative(L"jre\\lib").c_str(), nullptr);
    // A .pack file below lib is what makes the launcher unpack the runtime before use. The bin
    // folder has no unpack200.exe here, so the attempt fails when the process is created, after
    // the progress text has gone to standard output.
    ASSERT_TRUE(writeTextFile(relative(L"jre\\lib\\rt.jar.pack"), "RUNKO-PACK\nrt"));
    configure(kSearchSequence, "B.\\jre");
    run();
    expectMessage(result, messageShown(Msg::CouldNotUnpackJvm));
    EXPECT_NE(result.stdoutBytes.find("Preparing JRE ..."), std::string::npos) << result;
    EXPECT_TRUE(logged(L"could not create unpack process"));
}

TEST_F(JvmMessages, PackedRuntimeIsUnpackedOnceAndThenUsed) {
    const std::wstring exe = layRuntime(relative(L"jre"));
    where.folder.subfolder(L"jre\\lib\\ext");
    ASSERT_TRUE(CopyFileW((binDirectory() + L"standins\\unpack200.exe").c_str(),
                          relative(L"jre\\bin\\unpack200.exe").c_str(), FALSE));
    ASSERT_TRUE(writeTextFile(relative(L"jre\\lib\\rt.jar.pack"), "RUNKO-PACK\nrt"));
    // This second file lies one folder deeper, so the test also covers the search through
    // subfolders.
    ASSERT_TRUE(writeTextFile(relative(L"jre\\lib\\ext\\more.jar.pack"), "RUNKO-PACK\nmore"));
    configure(kSearchSequence, "B.\\jre");
    run();
    expectLoaded(exe);
    const std::string out = withUnixLineEnds(result.stdoutBytes);
    // First and last occurrence at the same position means a single one, even though two files are
    // unpacked. The two would also be equal if the text were missing, which is why the next check
    // is needed.
    EXPECT_EQ(out.find("Preparing JRE ...\n"), out.rfind("Preparing JRE ...\n")) << out;  // once
    EXPECT_NE(out.find("Preparing JRE ...\n"), std::string::npos) << out;
    EXPECT_TRUE(logged(L"Unpacking JRE done"));
    // The header line of the packed file is gone and just its two bytes of content remain.
    EXPECT_EQ(readFileBytes(relative(L"jre\\lib\\rt.jar")), std::vector<uint8_t>({'r', 't'}));
    EXPECT_FALSE(pathExists(relative(L"jre\\lib\\ext\\more.jar.pack")));

    run();  // nothing left to unpack
    // The first run removed the packed files, so the second finds no work and prints no progress
    // text.
    EXPECT_EQ(result.stdoutBytes.find("Preparing JRE"), std::string::npos) << result;
    EXPECT_FALSE(logged(L"Unpacking JRE done"));
}

// Executable kind 1: the launcher needs the windowless javaw.exe, and shows its
// errors in a message box.
TEST_F(JvmMessages, WindowedLauncherNeedsJavawAndShowsTheMessageInABox) {
    tables = defaultTables(1);
    const std::wstring withJavaw = layRuntime(relative(L"withw"));
    ASSERT_TRUE(CopyFileW(withJavaw.c_str(), relative(L"withw\\bin\\javaw.exe").c_str(), FALSE));
    layRuntime(relative(L"withoutw"));
    configure(kSearchSequence, "Bwithoutw;Bwithw");
    run();
    expectLoaded(relative(L"withw\\bin\\javaw.exe"));
    EXPECT_TRUE(logged(L"checkJavaExe returning 0"));  // withoutw: java.exe passed, javaw.exe is missing

    // Leaves just the folder without javaw.exe, so the search now ends without a runtime.
    configure(kSearchSequence, "Bwithoutw");
    run();
    EXPECT_EQ(result.exitCode, 1u);
    // Has to be fatal, because the next line reads the first element.
    ASSERT_EQ(result.messageBoxes.size(), 1u) << result;
    const std::string text = utf8(result.messageBoxes[0].text);
    // Checks how the text begins; the box may go on with the places searched and the runtimes
    // turned down.
    EXPECT_EQ(text.rfind(messageShown(Msg::NoJvmFoundBits, "64"), 0), 0u) << text;
}

}  // namespace
}  // namespace runko::test
