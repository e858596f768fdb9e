#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "env/paths.h"
#include "launch/helper_log.h"
#include "launch/java_vm_launcher.h"

using runko::launch::buildMainArguments;
using runko::launch::buildSystemProperties;
using runko::launch::formatVarargs;
using runko::launch::MainArgumentInputs;
using runko::launch::parseStackSize;
using runko::launch::stackSizeFromOptions;
using runko::launch::SystemPropertyInputs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Units are powers of 1024, so 2m is 2 * 1024 * 1024 = 2097152. Refused text gives -1, which keeps
// it apart from a valid 0.
TEST(ParseStackSize, NumberWithAtMostOneUnitLetter) {
    struct Case {
        const char* text;
        long long size;
    };
    // The upper limit is that of a signed 64-bit value: 8388608 is 2^23 and t multiplies by 2^40,
    // giving 2^63, one too many. 8388607t is the largest whole number of t that fits.
    const Case cases[] = {
        {"512k", 524288},
        {"512K", 524288},
        {"2m", 2097152},
        {"2M", 2097152},
        {"16k", 16384},
        {"1", 1},
        {"0", 0},
        {"1g", 1073741824},
        {"4g", 4294967296LL},
        {"1t", 1099511627776LL},
        {"1T", 1099511627776LL},
        {"12q", -1},
        {"1kb", -1},
        {"+1m", -1},  // the sign is read, but the unit must follow the leading digits
        {"-1", -1},
        {" 1", -1},
        {"", -1},
        {"k", -1},
        {"m1", -1},
        {"99999999999999999999", -1},  // beyond 64 bits
        {"8388607t", 8388607LL * 1099511627776LL},
        {"8388608t", -1},  // the product is beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStackSize(c.text), c.size);
    }
}

TEST(StackSize, LastValidXssWinsAndSmallSizesAreRaised) {
    struct Case {
        std::vector<std::string> options;
        uint32_t size;
    };
    // Raising to 65536 is a minimum and no rounding, as 65537 passes unchanged. Both the test for
    // zero and the minimum act on the 64-bit value before it is cut to 32 bits: -Xss0 leaves
    // 2097152 standing, while -Xss4g replaces it and ends as 0 instead of 65536.
    const Case cases[] = {
        {{}, 0},
        {{"-Xmx1g", "-Dx=-Xss2m"}, 0},
        {{"-Xss512k", "-Xss2m"}, 2097152},
        {{"-Xss2m", "-Xss512k"}, 524288},
        {{"-Xss16k"}, 65536},
        {{"-Xss1"}, 65536},
        {{"-Xss65535"}, 65536},
        {{"-Xss65537"}, 65537},
        {{"-Xss2m", "-Xss0", "-Xss12q", "-Xss1kb", "-Xss+1m", "-Xss"}, 2097152},
        {{"-Xss4g"}, 0},            // low 32 bits of 4294967296
        {{"-Xss2m", "-Xss4g"}, 0},  // valid, so it replaces the earlier size
        {{"-Xss3g"}, 3221225472u},
        {{"-Xss4097m"}, 1048576},   // 4 GiB + 1 MiB: the low 32 bits
        {{"-xss2m", "-XSS2m"}, 0},  // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        EXPECT_EQ(stackSizeFromOptions(c.options), c.size);
    }
}

TEST(SystemProperties, FixedOrderAndConditionalEntries) {
    SystemPropertyInputs all;
    all.semaphoreName = "Global\\S-1-5-21_c:_app_svc.exe0";
    all.previousInstallation = true;
    all.flavour = 'o';
    all.isService = true;
    all.exePath = "C:\\app\\svc.exe";
    all.privateTempDir = "C:\\tmp\\rko1";
    all.unextractedPosition = 123456;
    all.path = "C:\\jre\\bin;C:\\Windows";
    all.consoleCodePage = 850;
    EXPECT_THAT(buildSystemProperties(all),
                ElementsAre("-Drunko.semaphoreName=Global\\S-1-5-21_c:_app_svc.exe0", "-Dosd.previousJdk=true",
                            "-Drunko.isOstrand=true", "-Drunko.isService=true", "-Drunko.moduleName=C:\\app\\svc.exe",
                            "-Dsun.java.command=C:\\app\\svc.exe", "-Drunko.tempDir=C:\\tmp\\rko1",
                            "-Drunko.unextractedPosition=123456", "-Djava.library.path=C:\\jre\\bin;C:\\Windows",
                            "-Drunko.consoleCodepage=cp850"));

    // An empty semaphore name or PATH and a flag left false produce no entry, but the temporary
    // folder and the position are passed even as an empty text and 0.
    SystemPropertyInputs console;  // a console run, flavour r, no included files, MANPATH set, no PATH
    console.flavour = 'r';
    console.exePath = "C:\\app\\svc.exe";
    console.path = "";
    EXPECT_THAT(buildSystemProperties(console),
                ElementsAre("-Drunko.moduleName=C:\\app\\svc.exe", "-Dsun.java.command=C:\\app\\svc.exe",
                            "-Drunko.tempDir=", "-Drunko.unextractedPosition=0"));
    // Zero is a value of its own: the unset code page gave no entry above, so the field has to
    // keep unset and 0 apart.
    console.consoleCodePage = 0;  // no console
    EXPECT_EQ(buildSystemProperties(console).back(), "-Drunko.consoleCodepage=cp0");

    // Rotation: the size alone, or with the number of kept files; a number of
    // kept files without a size rotates nothing and is not passed.
    console.rotationMaxSize = "10485760";
    EXPECT_EQ(buildSystemProperties(console).back(), "-Drunko.redirect.maxSize=10485760");
    console.rotationKeep = "3";
    // Kept in a variable because both iterators below must belong to the same vector; two calls
    // would return two.
    const std::vector<std::string> rotating = buildSystemProperties(console);
    EXPECT_THAT(std::vector<std::string>(rotating.end() - 2, rotating.end()),
                ElementsAre("-Drunko.redirect.maxSize=10485760", "-Drunko.redirect.keep=3"));
    // The number of kept files is still 3 here, so the code page entry coming last shows that it
    // was dropped.
    console.rotationMaxSize.clear();
    EXPECT_EQ(buildSystemProperties(console).back(), "-Drunko.consoleCodepage=cp0");
}

// The stop method and the health check reach a service child's JVM only, each
// part only when the package names it.
TEST(SystemProperties, StopMethodAndHealthCheckGoToAServiceChildOnly) {
    SystemPropertyInputs inputs;
    inputs.exePath = "C:\\app\\svc.exe";
    inputs.stopClass = "com.example.App";
    inputs.stopArguments = {"now", "a b"};
    inputs.healthClass = "com.example.App";
    inputs.healthMethod = "alive";
    inputs.healthUrl = "http://localhost:8080/health?deep=1&x=%20";
    const auto after = [](const SystemPropertyInputs& from) {
        std::vector<std::string> all = buildSystemProperties(from);
        const auto fixed = std::find(all.begin(), all.end(), "-Drunko.unextractedPosition=0");
        EXPECT_NE(fixed, all.end());
        return std::vector<std::string>(fixed + 1, all.end());
    };
    EXPECT_THAT(after(inputs), IsEmpty()) << "/run";

    inputs.isService = true;
    EXPECT_THAT(after(inputs), ElementsAre("-Drunko.stopClass=com.example.App", "-Drunko.stopArgument.count=2",
                                           "-Drunko.stopArgument.0=now", "-Drunko.stopArgument.1=a b",
                                           "-Drunko.healthClass=com.example.App", "-Drunko.healthMethod=alive",
                                           "-Drunko.healthUrl=http://localhost:8080/health?deep=1&x=%20"));
    inputs.stopClass.clear();
    inputs.healthMethod.clear();  // the Java side's default
    EXPECT_THAT(after(inputs), ElementsAre("-Drunko.healthClass=com.example.App",
                                           "-Drunko.healthUrl=http://localhost:8080/health?deep=1&x=%20"));
    inputs.healthClass.clear();
    EXPECT_THAT(after(inputs), ElementsAre("-Drunko.healthUrl=http://localhost:8080/health?deep=1&x=%20"));
    inputs.healthUrl.clear();
    EXPECT_THAT(after(inputs), IsEmpty());
}

MainArgumentInputs edgeCaseInputs() {
    MainArgumentInputs inputs;
    inputs.mainClass = L"com.example.Main";
    inputs.fifthArgument = true;
    inputs.executableKind = 4;
    inputs.programArguments = L"-x \"y z\"";
    return inputs;
}

// The five launcher arguments keep their places: entries 2 and 3 belong to the error and output
// file and stay as empty texts when no file is passed, so the fifth argument does not shift.
TEST(MainArguments, LauncherArgumentsFirstThenTheFirstElementThenConfiguredThenTheRest) {
    EXPECT_THAT(buildMainArguments(edgeCaseInputs(), {L"MyService", L"a", L"b"}),
                ElementsAre(L"false", L"com.example.Main", L"", L"", L"true", L"MyService", L"-x", L"y z", L"a", L"b"));
    // Kind 1 turns the first launcher argument to true, and a main class in a module gets a
    // leading slash. With nothing else given, the list ends after the fifth entry.
    MainArgumentInputs gui = edgeCaseInputs();
    gui.executableKind = 1;
    gui.fifthArgument = false;
    gui.mainClassInModule = true;
    gui.mainClass = L"app.mod/com.example.Main";
    gui.programArguments.clear();
    EXPECT_THAT(buildMainArguments(gui, {}), ElementsAre(L"true", L"/app.mod/com.example.Main", L"", L"", L"false"));
}

TEST(MainArguments, ArgumentsUsedAsVmOptionsStayOutExceptTheFirst) {
    MainArgumentInputs inputs = edgeCaseInputs();
    inputs.programArguments.clear();
    const std::vector<std::wstring> arguments = {L"-Dsun.locale.formatasdefault=true", L"-J-Xmx1g",
                                                 L"-Dsun.locale.formatasdefault=false", L"x"};
    // The first and third arguments set the same property, yet only the third is left out, because
    // the first element is kept even in that form.
    EXPECT_THAT(buildMainArguments(inputs, arguments),
                ElementsAre(L"false", L"com.example.Main", L"", L"", L"true", L"-Dsun.locale.formatasdefault=true",
                            L"-J-Xmx1g", L"x"));
    inputs.jArgumentsAreVmOptions = true;
    EXPECT_THAT(buildMainArguments(inputs, arguments), ElementsAre(L"false", L"com.example.Main", L"", L"", L"true",
                                                                   L"-Dsun.locale.formatasdefault=true", L"x"));
}

TEST(MainArguments, ErrorAndOutputFilesAreFullPathsUnlessTheyBeginWithADollar) {
    // Removed first, since a value inherited from the environment would replace the reference that
    // is expected to stay unexpanded further down.
    SetEnvironmentVariableW(L"APP_LOG", nullptr);
    SetEnvironmentVariableW(L"RKO_OUT_DIR", L"C:\\out");
    MainArgumentInputs inputs = edgeCaseInputs();
    inputs.programArguments.clear();
    inputs.passErrorFile = true;
    inputs.errorFile = L"logs\\err.log";
    inputs.passOutputFile = true;
    inputs.outputFile = L"${RKO_OUT_DIR}\\out.log";
    std::vector<std::wstring> texts = buildMainArguments(inputs, {});
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[2], runko::env::exeDirectoryW() + L"logs\\err.log");
    EXPECT_EQ(texts[3], L"C:\\out\\out.log");
    inputs.errorFile = L"${APP_LOG}";
    inputs.outputFile = L"";
    texts = buildMainArguments(inputs, {});
    EXPECT_EQ(texts[2], L"${APP_LOG}");
    EXPECT_EQ(texts[3], L"");
    inputs.passErrorFile = false;  // the name is not used at all
    EXPECT_EQ(buildMainArguments(inputs, {})[2], L"");
}

std::wstring format(const wchar_t* f, ...) {
    va_list list;
    va_start(list, f);
    std::wstring text = formatVarargs(f, list);
    va_end(list);
    return text;
}

TEST(HelperLogFunction, TakesEachArgumentByItsConversion) {
    EXPECT_EQ(format(L"plain"), L"plain");
    EXPECT_EQ(format(L"%s and %S", L"wide", "narrow"), L"wide and narrow");
    EXPECT_EQ(format(L"%hs|%ls|%hS|%lS", "a", L"b", "c", L"d"), L"a|b|c|d");
    EXPECT_EQ(format(L"%d %i %u %x %X", -5, 7, 4000000000u, 255, 255), L"-5 7 4000000000 ff FF");
    EXPECT_EQ(format(L"%lld %I64d %zu %I32d", -9000000000LL, 9000000000LL, size_t(12), 3),
              L"-9000000000 9000000000 12 3");
    // A star takes an argument of its own: 4 is the width for 7, and 2 the precision that cuts abc
    // to ab.
    EXPECT_EQ(format(L"%5d|%-5d|%05d|%*d|%.*s", 42, 42, 42, 4, 7, 2, L"abc"), L"   42|42   |00042|   7|ab");
    EXPECT_EQ(format(L"%c%c %.2f %%", L'o', L'k', 2.5), L"ok 2.50 %");
    EXPECT_EQ(format(L"%p", reinterpret_cast<void*>(0x1234)), L"0000000000001234");
    // An unknown conversion is copied as it stands, there being no argument for it, and a lone
    // percent sign at the end is dropped.
    EXPECT_EQ(format(L"unknown %y stays, trailing %"), L"unknown %y stays, trailing ");
}

}  // namespace
