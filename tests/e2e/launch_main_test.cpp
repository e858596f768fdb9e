// The JVM thread end to end: the main argument array, what happens when the
// JVM, the launcher class or main fail, the splash configuration, and the
// installer flavour's helper library and Common calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch_support.h"

namespace runko::test {
namespace {

using namespace launch_e2e;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Copies the UTF-16 text unit by unit into a wstring, which loses nothing because wchar_t has 16
// bits on Windows, and then encodes it as UTF-8 to match the captured stderr bytes. A {0} in the
// message is left as it is, so this suits messages without a placeholder.
std::string messageText(Msg id) {
    const std::u16string text = englishMessage(id);
    return utf8(std::wstring(text.begin(), text.end()));
}

// The line after `line` in the transcript ("" when there is none).
std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const std::string& line, size_t count) {
    const size_t at = standin::findLine(lines, line);
    // findLine reports "not found" as the size of the vector, so an absent line gives an empty
    // result instead of a range that starts behind the end.
    if (at == lines.size()) return {};
    // The end is clamped to the transcript. With 20 lines, a match at 15 and count 14, the range
    // runs from 16 to min(20, 30) = 20 and four lines come back; a truncated call then fails in
    // the caller's matcher.
    return std::vector<std::string>(lines.begin() + std::ptrdiff_t(at) + 1,
                                    lines.begin() + std::ptrdiff_t(std::min(lines.size(), at + 1 + count)));
}

// A start without /run whose last argument is __osd_restart runs as the service child. The service
// name takes the place that the executable's path has in a console run, and the marker itself must
// not reach main.
TEST(LaunchMain, ServiceChildArgumentArray) {
    StandInLaunch launch;
    launch.set(Key::MainClass, "com.example.Main");
    launch.set(Key::PassErrorFile, "0");
    launch.set(Key::PassOutputFile, "0");
    launch.set(Key::FifthLauncherArgument, "1");
    launch.set(Key::ExecutableKind, "4");
    // The configured arguments are split like a command line, so the quoted part stays one
    // element, and they come before those of the actual command line: -x, y z, then a, b.
    launch.set(Key::ProgramArguments, "-x \"y z\"");
    const LaunchRun run = launch.run({L"MyService", L"a", L"b", L"__osd_restart"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    // The two empty strings stand for the error and output file that are switched off. They keep
    // their places because the Java side gets these values by position.
    EXPECT_THAT(standin::transcriptMainArguments(run.transcript),
                ElementsAre("false", "com.example.Main", "", "", "true", "MyService", "-x", "y z", "a", "b"));
    EXPECT_TRUE(
        hasLine(run.transcript, "CallStaticVoidMethod com/runko/runtime/WinLauncher.main([Ljava/lang/String;)V"));
    EXPECT_TRUE(hasLine(run.log, L"param count: 10"));
    // The log counts from 0: five leading values, the service name at 5, -x at 6 and y z at 7,
    // which makes 10 elements with a and b.
    EXPECT_TRUE(hasLine(run.log, L"param 7: y z"));
    EXPECT_TRUE(hasLine(run.transcript, "DestroyJavaVM -> 0"));
    EXPECT_THAT(linesStartingWith(run.transcript, "warning:"), IsEmpty());
}

// Covers the file arguments and the -J prefix together. A relative error file is resolved against
// the launcher's folder, while the output file with a ${...} variable is expected to arrive
// exactly as configured.
TEST(LaunchMain, ConsoleRunArgumentsFilesAndVmOptionArguments) {
    StandInLaunch launch;
    launch.set(Key::ExecutableKind, "1");  // first launcher argument "true"
    launch.set(Key::MainClass, "com.example.Main");
    launch.set(Key::PassErrorFile, "1");
    launch.set(Key::ErrorFile, "logs\\err.log");
    launch.set(Key::PassOutputFile, "1");
    launch.set(Key::OutputFile, "${APP_LOG}");
    launch.set(Key::JArgumentsAreVmOptions, "1");
    // The GUI kind checks for javaw.exe, which the runtime has.
    const LaunchRun run = launch.run({L"/run", L"x", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=true", L"y"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string dir = utf8(launch.where.folder.path());
    // Neither -J-Xmx1g nor the sun.locale.formatasdefault definition may show up here: the
    // launcher takes both out of the program's arguments, which leaves x and y in their order.
    EXPECT_THAT(standin::transcriptMainArguments(run.transcript),
                ElementsAre("true", "com.example.Main", dir + "\\logs\\err.log", "${APP_LOG}", "false",
                            dir + "\\runkotest.exe", "x", "y"));
    EXPECT_THAT(standin::transcriptOptions(run.transcript), Contains("-Xmx1g"));

    // The same launcher folder is used again with one key changed, so the difference between the
    // two runs comes from that key. With 0 the argument goes to main with its -J prefix and the
    // JVM sees no -Xmx1g.
    launch.set(Key::JArgumentsAreVmOptions, "0");
    const LaunchRun kept = launch.run({L"/run", L"-J-Xmx1g"});
    EXPECT_THAT(standin::transcriptMainArguments(kept.transcript), Contains("-J-Xmx1g"));
    EXPECT_THAT(standin::transcriptOptions(kept.transcript), Not(Contains("-Xmx1g")));
}

TEST(LaunchMain, NonAsciiArgumentsReachJavaUnchanged) {
    StandInLaunch launch;
    // Alpha, beta and gamma have no place in the Western code page 1252, so a conversion through
    // that code page on the way to Java would change them.
    const std::wstring greek = L"\x03B1\x03B2\x03B3";
    const LaunchRun run = launch.run({L"/run", greek});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_EQ(standin::transcriptMainArguments(run.transcript).back(), utf8(greek));
}

TEST(LaunchMain, JvmCreationFailureEndsWithOneAndNoMessage) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.create=fail");
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 1u) << run.result;
    EXPECT_TRUE(hasLine(run.log, L"ERROR: could not initialize JVM"));
    // The failure is reported in the log alone. The exact comparison with an empty string also
    // catches a message that someone adds to the console later.
    EXPECT_EQ(run.result.stderrBytes, "");
    EXPECT_THAT(run.result.messageBoxes, IsEmpty());
    EXPECT_THAT(linesStartingWith(run.transcript, "FindClass"), IsEmpty());
}

// A library that answers success but sets no VM pointers takes the same way
// as a failed creation instead of crashing the launcher.
TEST(LaunchMain, CreationWithoutVmPointersEndsAsAFailedCreation) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.create=nopointers");
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 1u) << run.result;
    EXPECT_TRUE(hasLine(run.transcript, "JNI_CreateJavaVM -> 0 without pointers"));
    EXPECT_TRUE(hasLine(run.log, L"ERROR: could not initialize JVM"));
    EXPECT_THAT(linesStartingWith(run.transcript, "FindClass"), IsEmpty());
}

struct MissingCase {
    const char* name;
    const char* missing;
    Msg message;
    const wchar_t* logLine;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class LaunchMissing : public ::testing::TestWithParam<MissingCase> {};

// The process ends with 1 right after the failed lookup. main is not called and the JVM is not
// destroyed, unlike the case of a main that throws, where DestroyJavaVM is expected.
TEST_P(LaunchMissing, ShowsItsMessageAndEndsWithOne) {
    StandInLaunch launch;
    launch.setVmParameters(std::string("-Drunko.test.missing=") + GetParam().missing);
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 1u) << run.result;
    EXPECT_THAT(run.result.stderrBytes, HasSubstr(messageText(GetParam().message)));
    EXPECT_TRUE(hasLine(run.log, GetParam().logLine));
    EXPECT_THAT(linesStartingWith(run.transcript, "CallStaticVoidMethod"), IsEmpty());
    EXPECT_THAT(linesStartingWith(run.transcript, "DestroyJavaVM"), IsEmpty());
}

// The generator turns the name field into the test name's suffix, for example launcher_class.
// GoogleTest accepts letters, digits and underscores there, and the names must differ within the
// suite.
INSTANTIATE_TEST_SUITE_P(Lookups, LaunchMissing,
                         ::testing::Values(MissingCase{"launcher_class", "launcherClass", Msg::MainClassNotLoaded,
                                                       L"ERROR: could not find main class"},
                                           MissingCase{"main_method", "mainMethod", Msg::MainMethodNotFound,
                                                       L"ERROR: could not find main method"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The exception has to be logged and described on stderr before further JNI work, because most JNI
// functions must not be called while one is pending; the check for warnings at the end covers
// that.
TEST(LaunchMain, ThrowingMainIsLoggedDescribedAndEndsWithOne) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.main=throws");
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 1u) << run.result;
    EXPECT_TRUE(hasLine(run.log, L"ERROR: an exception occurred"));
    EXPECT_TRUE(hasLine(run.log, L"ERROR: java.lang.IllegalStateException: test failure"));
    EXPECT_TRUE(hasLine(run.log, L"ERROR: could not call main"));
    EXPECT_THAT(run.result.stderrBytes, HasSubstr("Exception in thread \"main\" java.lang.IllegalStateException"));
    // Destroyed as after a normal return: the JVM waits for the other
    // non-daemon threads and runs the shutdown hooks (the bridge tests show it
    // with a real JVM).
    EXPECT_TRUE(hasLine(run.transcript, "DestroyJavaVM -> 0"));
    EXPECT_THAT(linesStartingWith(run.transcript, "warning:"), IsEmpty()) << "no JNI call with the exception pending";
}

TEST(LaunchMain, MainThatEndsTheProcessDecidesTheExitCode) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.main=exit:7");
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 7u) << run.result;
    EXPECT_FALSE(hasLine(run.log, L"main returned"));
}

// A JVM that gives up after its creation ends the process itself, past every
// exit path of the launcher and the C runtime: the abort hook is what removes
// the private directory, and no creation-failure message is shown.
TEST(LaunchMain, AJvmAbortingAfterItsCreationLeavesNoPrivateDirectory) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.main=abort");
    launch.set(Key::IncludedFileCount, "1");
    launch.set(Key::IncludedFileNames, "app.jar");
    const LaunchRun run = launch.run({L"/run"}, {}, {{'j', 'a', 'r'}});
    EXPECT_EQ(run.result.exitCode, 134u) << run.result;
    EXPECT_TRUE(hasLine(run.transcript, "abort hook called"));
    EXPECT_TRUE(hasLine(run.log, L"ERROR: the JVM aborted"));
    EXPECT_FALSE(hasLine(run.log, L"ERROR: the JVM aborted during creation"));
    EXPECT_THAT(run.result.stderrBytes, Not(HasSubstr(messageText(Msg::JvmCouldNotStart))));
    EXPECT_THAT(directoriesIn(launch.where.temp), IsEmpty()) << "the private directory was left behind";
}

TEST(LaunchMain, DestroyWaitsForTheApplicationsThreads) {
    StandInLaunch launch;
    launch.setVmParameters("-Drunko.test.main=thread:300");
    const LaunchRun run = launch.run({L"/run"});
    EXPECT_EQ(run.result.exitCode, 0u) << run.result;
    const size_t ends = standin::findLine(run.transcript, "non-daemon thread ends");
    const size_t destroyed = standin::findLine(run.transcript, "DestroyJavaVM -> 0");
    // Both comparisons are needed because an absent line has the index size(). If the thread's
    // line is missing, this one fails; if the destroy line is missing, this one could still pass
    // and the next one fails.
    EXPECT_LT(ends, destroyed);
    EXPECT_LT(destroyed, run.transcript.size());
    EXPECT_TRUE(hasLine(run.log, L"launch done"));
}

TEST(LaunchMain, SplashConfigurationIsPassedThroughWhenSwitchedOn) {
    StandInLaunch launch;
    launch.set(Key::Flavour, "o");  // the splash class is the same for both flavours
    launch.set(Key::SplashConfiguration, "1");
    launch.set(Key::SplashSecondArgument, "1");
    launch.set(Key::SplashText1, "first");
    launch.set(Key::SplashText2, "second");
    launch.set(Key::SplashText3, "third");
    launch.set(Key::SplashText4, "fourth");
    // The keys are listed in the order of the int parameters, two for each text, and get the
    // distinct values 1 to 8 so that a swap shows. Key 10109 gets 1 and arrives as arg[3], key
    // 10113 gets 3 and arrives as arg[6], and key 10122 gets 8 and arrives as arg[13].
    const int keys[] = {10109, 10110, 10113, 10115, 10116, 10117, 10120, 10122};
    for (int i = 0; i < 8; ++i) launch.set(keys[i], std::to_string(i + 1));
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::string call =
        "CallStaticVoidMethod com/runko/runtime/WinLauncher.initAwtSplashConfig(ZZLjava/lang/String;IILjava/lang/"
        "String;IILjava/lang/String;IILjava/lang/String;II)V";
    // The signature has two booleans and four groups of a string and two ints, 2 + 4 * 3 = 14
    // arguments, hence the count.
    EXPECT_THAT(linesAfter(run.transcript, call, 14),
                ElementsAre("arg[0]=false", "arg[1]=true", "arg[2]=\"first\"", "arg[3]=1", "arg[4]=2",
                            "arg[5]=\"second\"", "arg[6]=3", "arg[7]=4", "arg[8]=\"third\"", "arg[9]=5", "arg[10]=6",
                            "arg[11]=\"fourth\"", "arg[12]=7", "arg[13]=8"));
    EXPECT_THAT(linesStartingWith(run.transcript, "warning:"), IsEmpty());

    launch.set(Key::SplashConfiguration, "0");
    const LaunchRun off = launch.run({L"/run"});
    EXPECT_EQ(standin::findLine(off.transcript, call), off.transcript.size());
}

// Sets up a launcher of the installer flavour with an empty .ostrand folder. A test decides with
// placeHelper which helper library, if any, the launcher finds there.
class InstallerFlavour : public ::testing::Test {
protected:
    // launch is declared further down, but members are constructed before the constructor's body
    // runs, so it can be used here.
    InstallerFlavour() {
        launch.set(Key::Flavour, "o");
        CreateDirectoryW(launch.file(L".ostrand").c_str(), nullptr);
    }
    void placeHelper(const wchar_t* standIn) { copyStandIn(standIn, launch.file(L".ostrand\\osdinst.dll")); }

    static constexpr const char* kInit =
        "CallStaticVoidMethod com/ostrand/runtime/installer/platform/win32/Common.initFromLauncher(Z)V";
    StandInLaunch launch;
};

TEST_F(InstallerFlavour, RegistersTheHelperLibraryAfterCommonInit) {
    placeHelper(L"osdinst.dll");
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    const std::vector<std::string>& t = run.transcript;
    const size_t init = standin::findLine(t, kInit);
    // An assertion that stops the test, because the next line indexes the transcript behind this
    // position.
    ASSERT_LT(init, t.size());
    EXPECT_EQ(t[init + 1], "arg[0]=true");
    const size_t registered = standin::findLine(t, "registerNativesEx module=own full=1 logError=set");
    // The order matters: Common is initialised first, then the natives are registered, and the
    // module name property is set after that.
    EXPECT_LT(init, registered);
    EXPECT_LT(registered, standin::findLine(t, "registerNativesEx -> true"));
    EXPECT_LT(registered, standin::findLine(t, "System.setProperty runko.moduleName=" + utf8(launch.exePath())));
    EXPECT_TRUE(hasLine(t, "CallStaticVoidMethod com/ostrand/runtime/launcher/WinLauncher.main([Ljava/lang/String;)V"));
    EXPECT_THAT(linesStartingWith(t, "warning:"), IsEmpty());
    EXPECT_TRUE(hasLine(run.log, L"load helper dll"));
}

// A failed registration does not end the launch. Common.initFromLauncher is called a second time,
// now with false, and main still runs.
TEST_F(InstallerFlavour, FailedRegistrationIsLoggedThroughTheLaunchersLogAndCommonIsToldSo) {
    placeHelper(L"osdinst.dll");
    launch.setVmParameters("-Drunko.test.helper=fail");
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_TRUE(hasLine(run.log, L"ERROR: osdinst stand-in: registration failed"));
    EXPECT_TRUE(hasLine(run.log, L"ERROR: registering helper dll failed"));
    const std::vector<std::string>& t = run.transcript;
    const size_t first = standin::findLine(t, kInit);
    // The search starts behind the first call, so this finds the second one and not the same line
    // again.
    const size_t second = standin::findLine(t, kInit, first + 1);
    ASSERT_LT(second, t.size());
    EXPECT_EQ(t[second + 1], "arg[0]=false");
    EXPECT_TRUE(hasLine(t, "main returns"));
    EXPECT_THAT(linesStartingWith(t, "warning:"), IsEmpty());
}

// The configured minimum version decides the full flag: with 1.7 the helper gets full=0, while the
// fixture's own setting gives full=1 in the first test.
TEST_F(InstallerFlavour, OldRuntimeMinimumRegistersPartially) {
    placeHelper(L"osdinst.dll");
    launch.set(Key::MinJavaVersion, "1.7");
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_TRUE(hasLine(run.log, L"partially registering natives"));
    EXPECT_TRUE(hasLine(run.transcript, "registerNativesEx module=own full=0 logError=set"));
}

TEST_F(InstallerFlavour, AHelperWithoutTheExportOrNoHelperStillCallsMain) {
    placeHelper(L"osdinst-noexport.dll");
    const LaunchRun noExport = launch.run({L"/run"});
    ASSERT_EQ(noExport.result.exitCode, 0u) << noExport.result;
    EXPECT_TRUE(hasLine(noExport.log, L"ERROR: did not find register natives in helper dll"));
    // Without the export there is nothing to register, so Common is not initialised either, and
    // main is called all the same.
    EXPECT_EQ(standin::findLine(noExport.transcript, kInit), noExport.transcript.size());
    EXPECT_TRUE(hasLine(noExport.transcript, "main returns"));

    // Removing the library from the same folder turns the second run into the case without a
    // helper. The log then shows the null module handle as sixteen zeros in front of the path that
    // was tried.
    DeleteFileW(launch.file(L".ostrand\\osdinst.dll").c_str());
    const LaunchRun none = launch.run({L"/run"});
    ASSERT_EQ(none.result.exitCode, 0u) << none.result;
    EXPECT_TRUE(hasLine(none.log, L"helper dll 0000000000000000 " + launch.file(L".ostrand\\osdinst.dll")));
    EXPECT_TRUE(hasLine(none.transcript, "main returns"));
}

TEST(LaunchMain, RuntimeFlavourNeverLoadsTheHelper) {
    StandInLaunch launch;
    CreateDirectoryW(launch.file(L".ostrand").c_str(), nullptr);
    // The library is put where the installer flavour would find it, so that its absence from the
    // log is due to the flavour and not to a missing file.
    copyStandIn(L"osdinst.dll", launch.file(L".ostrand\\osdinst.dll"));
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_FALSE(hasLine(run.log, L"load helper dll"));
    EXPECT_THAT(linesStartingWith(run.transcript, "registerNativesEx"), IsEmpty());
    EXPECT_THAT(linesStartingWith(run.transcript, "FindClass com/ostrand"), IsEmpty());
}

}  // namespace
}  // namespace runko::test
