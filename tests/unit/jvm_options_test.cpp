#include <windows.h>

#include "launch/jvm_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "env/paths.h"
#include "launch_fixtures.h"

using runko::launch::appendArchives;
using runko::launch::appendPathEntries;
using runko::launch::appendRuntimeJar;
using runko::launch::assembleOptionList;
using runko::launch::expandArgumentFiles;
using runko::launch::fillInitArguments;
using runko::launch::JvmInitArguments;
using runko::launch::JvmOptionInputs;
using runko::launch::mergeModuleOptions;
using runko::launch::PathKind;
using runko::launch::VmOptionSources;
using runko::test::ScratchFolder;
using ::testing::ElementsAre;

namespace {

// Ends in a backslash, which is why names are joined to it directly below.
std::string exeDir() { return runko::env::exeDirectory(); }

std::string pathEntries(PathKind kind, const std::string& entries) {
    std::string path;
    appendPathEntries(kind, entries, path);
    return path;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    // Empty parts are kept: a;b; gives a, b and an empty text, so a trailing separator shows up as
    // an empty last part.
    size_t pos = 0;
    for (size_t end; (end = text.find(';', pos)) != std::string::npos; pos = end + 1)
        parts.push_back(text.substr(pos, end - pos));
    parts.push_back(text.substr(pos));
    return parts;
}

TEST(MergeModuleOptions, JoinsEachNameWithTheElementAfterIt) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // JNI_CreateJavaVM takes a module option only as one string with an equals sign, while the
    // java command also takes it as two. A name consumes whatever follows it: of --add-opens,
    // --add-opens, x the second becomes the value of the first and x is left alone.
    const Case cases[] = {
        {{"--add-opens", "java.base/java.lang=ALL-UNNAMED"}, {"--add-opens=java.base/java.lang=ALL-UNNAMED"}},
        {{"-Da", "--add-opens"}, {"-Da", "--add-opens"}},  // nothing follows
        {{"--add-opens x=y"}, {"--add-opens x=y"}},        // one element with a blank stays
        {{"--upgrade-module-path", "u", "--add-modules", "m", "--limit-modules", "l", "--add-exports", "e",
          "--add-reads", "r", "--patch-module", "p"},
         {"--upgrade-module-path=u", "--add-modules=m", "--limit-modules=l", "--add-exports=e", "--add-reads=r",
          "--patch-module=p"}},
        {{"--add-opens", "--add-opens", "x"}, {"--add-opens=--add-opens", "x"}},
        {{"--module-path", "mp"}, {"--module-path", "mp"}},  // not a module option name here
        {{"--ADD-OPENS", "x"}, {"--ADD-OPENS", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.in;
        mergeModuleOptions(options);
        EXPECT_EQ(options, c.out);
    }
}

TEST(PathEntries, ArchiveAndDirectoryEntriesAreResolvedAgainstTheExecutableDirectory) {
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "A0.\\app.jar;"), exeDir() + ".\\app.jar;");
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "A0C:\\abs\\a.jar;;D0lib;X1whatever;A;B"),
              "C:\\abs\\a.jar;" + exeDir() + "lib;");  // empty, unknown and one-letter parts add nothing
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "A0%RUNKO_EXEDIR%x.jar"), exeDir() + "x.jar;");
    EXPECT_EQ(pathEntries(PathKind::ClassPath, ""), "");
}

TEST(PathEntries, ScanEntriesListArchivesOnTheClassPathAndNameTheDirectoryOnTheModulePath) {
    ScratchFolder folder;
    folder.write(L"lib\\a.jar", "");
    folder.write(L"lib\\b.zip", "");
    folder.write(L"lib\\c.txt", "");
    folder.makeFolder(L"empty");
    const std::string lib = folder.path8() + "lib";
    EXPECT_THAT(split(pathEntries(PathKind::ClassPath, "S1" + lib)), ElementsAre(lib + "\\a.jar", lib + "\\b.zip", ""));
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "S1" + folder.path8() + "empty"), "");  // found, not fatal
    // A module path may name a directory of archives, whereas Java does not open the archives
    // inside a plain class path directory; hence the two forms for the same entry.
    EXPECT_EQ(pathEntries(PathKind::ModulePath, "S1" + lib), lib + ";");
}

// A scan appends each archive collapsed on its own: the entries before it keep
// what they were given (a network path's leading pair, a variable's value as
// written), and a folder of many archives lists each exactly once.
TEST(PathEntries, ScannedArchivesAreCollapsedOneByOneAndLeaveEarlierEntriesAsWritten) {
    ScratchFolder folder;
    constexpr int kArchives = 1500;
    std::vector<std::string> expected;
    const std::string lib = folder.path8() + "lib";
    for (int i = 0; i < kArchives; ++i) {
        const std::string name = "archive" + std::to_string(i) + ".jar";
        folder.write(L"lib\\" + std::wstring(name.begin(), name.end()), "");
        expected.push_back(lib + "\\" + name);
    }
    SetEnvironmentVariableA("RKO_CP_WRITTEN", "C:\\env\\\\x.jar");
    const std::string doubled = folder.path8() + "\\lib";  // a doubled backslash in front of lib
    std::vector<std::string> parts = split(
        pathEntries(PathKind::ClassPath, "A0C:\\first.jar;A0\\\\server\\share\\x.jar;E0RKO_CP_WRITTEN;S1" + doubled));
    // The 1500 archives, the three entries before them and the empty part behind the last
    // separator make 1504.
    ASSERT_EQ(parts.size(), size_t(kArchives) + 4);
    EXPECT_EQ(parts[0], "C:\\first.jar");
    EXPECT_EQ(parts[1], "\\\\server\\share\\x.jar");
    EXPECT_EQ(parts[2], "C:\\env\\\\x.jar");
    EXPECT_EQ(parts.back(), "");
    std::vector<std::string> archives(parts.begin() + 3, parts.end() - 1);
    // The order of a directory listing is not promised, so both lists are sorted. An archive
    // listed twice, or one that kept the doubled backslash, would still make them differ.
    std::sort(archives.begin(), archives.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(archives, expected);
    SetEnvironmentVariableA("RKO_CP_WRITTEN", nullptr);
}

TEST(PathEntries, EnvironmentEntriesTakeTheValueWithoutOnePairOfQuotes) {
    SetEnvironmentVariableA("RKO_CP_QUOTED", "\"x.jar\"");
    SetEnvironmentVariableA("RKO_CP_LIST", "a.jar;b.jar;");
    SetEnvironmentVariableA("RKO_CP_UNSET", nullptr);
    SetEnvironmentVariableA("RKO_CP_QUOTE", "\"");
    // The quoted value loses its pair. The list already ends in a semicolon and gets no second
    // one, the unset variable adds nothing, and a lone quote is no pair and stays.
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "E1RKO_CP_QUOTED;E1RKO_CP_LIST;E0RKO_CP_UNSET;E0RKO_CP_QUOTE"),
              "x.jar;a.jar;b.jar;\";");
    const std::string big(7000, 'v');  // longer than the classic buffer: taken whole
    SetEnvironmentVariableA("RKO_CP_BIG", big.c_str());
    EXPECT_EQ(pathEntries(PathKind::ClassPath, "E1RKO_CP_BIG"), big + ";");
}

TEST(PathEntries, AppendArchivesAnswersWhetherTheDirectoryExists) {
    ScratchFolder folder;
    folder.write(L"one.jar", "");
    std::string directory = folder.path8();
    // appendArchives puts its own backslash between directory and name, so the one at the end of
    // the folder path is removed first.
    directory.pop_back();
    std::string path = "x;";
    EXPECT_TRUE(appendArchives(path, directory, "jar"));
    EXPECT_EQ(path, "x;" + directory + "\\one.jar;");
    EXPECT_TRUE(appendArchives(path, directory, "zip"));  // exists, nothing matches
    EXPECT_EQ(path, "x;" + directory + "\\one.jar;");
    EXPECT_FALSE(appendArchives(path, directory + "\\nothing", "jar"));
}

TEST(RuntimeJar, OnlyTheInstallerFlavourAddsIt) {
    std::string path = "p;";
    appendRuntimeJar(path, 'r', ".");
    EXPECT_EQ(path, "p;");
    // A dot as installation directory stands for the executable directory. The later case shows
    // that a directory already ending in a backslash gets no second one.
    std::string exe = exeDir();
    exe.pop_back();
    appendRuntimeJar(path, 'o', ".");
    EXPECT_EQ(path, "p;" + exe + "\\.ostrand\\osdruntime.jar;");
    path.clear();
    appendRuntimeJar(path, 'o', "C:\\inst\\");
    EXPECT_EQ(path, "C:\\inst\\.ostrand\\osdruntime.jar;");
}

// Being a service adds -Xrs to the options, so tests that look only at the paths switch isService
// off.
JvmOptionInputs serviceInputs() {
    JvmOptionInputs inputs;
    inputs.classPathEntries = "A0.\\app.jar;";
    inputs.flavour = 'r';
    inputs.isService = true;
    return inputs;
}

TEST(AssembleOptions, EverySourceInItsOrder) {
    ScratchFolder folder;
    const std::wstring include = folder.write(L"inc.vmoptions", "-Dfrom.include\n-classpath/a post.jar\n");
    folder.write(L"private\\extracted.jar", "");
    folder.write(L"modules\\m.jar", "");
    VmOptionSources sources;
    // Quoted text with a blank arrives as one parameter. The -include-options pair is replaced by
    // the lines of its file, and the -classpath/p and -classpath/a parameters leave the list and
    // go into the class path. The empty parameter stays as an empty option, of the kind
    // fillInitArguments drops.
    sources.vmParameters = L"-Dparam --add-opens java.base/java.lang=ALL-UNNAMED -include-options \"" + include +
                           L"\" \"-classpath/p pre.jar\" \"\" @args.txt";
    sources.jArgumentsAreVmOptions = true;
    JvmOptionInputs inputs = serviceInputs();
    inputs.modulePathEntries = "D0" + folder.path8() + "modules";
    inputs.mainClassInModule = true;
    inputs.mainClass = "app.mod/com.example.app.Main";
    inputs.privateTempDir = folder.path8() + "private";
    inputs.noRedirection = true;
    // The program name is skipped and the leading -J is cut off, so -J-Xrs gives -Xrs. As that is
    // then present, the service adds no second one.
    const std::vector<std::string> options =
        assembleOptionList({"-Dsys1=a", "-Dsys2=b"}, {L"program", L"-J-Xss2m", L"-J-Xrs"}, sources, inputs);
    const std::string modules = folder.path8() + "modules";
    // With the main class in a module, the private archives go to the module path instead of the
    // class path. The opened package is what stands between the slash and the last dot:
    // app.mod/com.example.app.Main gives app.mod/com.example.app.
    EXPECT_THAT(options, ElementsAre("-Dsys1=a", "-Dsys2=b", "-Dparam", "--add-opens=java.base/java.lang=ALL-UNNAMED",
                                     "-Dfrom.include", "", "@args.txt", "-Xss2m", "-Xrs",
                                     "-Djava.class.path=pre.jar;" + exeDir() + ".\\app.jar;post.jar",
                                     "--module-path=" + modules + ";" + folder.path8() + "private\\extracted.jar",
                                     "--add-opens=app.mod/com.example.app=com.runko.runtime",
                                     "--add-modules=app.mod,com.runko.runtime", "-Dostrand.noRedir=true"));
}

TEST(AssembleOptions, ClassPathOverridePrefixSuffixAndTheLaunchersOwnArchives) {
    ScratchFolder folder;
    folder.write(L"private\\x.jar", "");
    folder.write(L"private\\y.zip", "");
    VmOptionSources sources;
    sources.vmParameters = L"\"-classpath other.jar\" \"-classpath/p pre.jar\"";
    JvmOptionInputs inputs = serviceInputs();
    inputs.isService = false;
    inputs.flavour = 'o';
    inputs.installationDirectory = "C:\\inst";
    inputs.privateTempDir = folder.path8() + "private";
    const std::string priv = folder.path8() + "private\\";
    // The -classpath parameter replaces the configured app.jar and nothing else: prefix, private
    // archives and runtime jar still come before it.
    EXPECT_THAT(assembleOptionList({}, {}, sources, inputs),
                ElementsAre("-Djava.class.path=pre.jar;" + priv + "x.jar;" + priv + "y.zip;" +
                            "C:\\inst\\.ostrand\\osdruntime.jar;other.jar"));
}

// The included archives are appended behind the prefix, which keeps its form.
TEST(AssembleOptions, TheIncludedArchivesLeaveANetworkPrefixAsWritten) {
    ScratchFolder folder;
    folder.write(L"private\\x.jar", "");
    VmOptionSources sources;
    // Collapsing the whole class path after the archives are added would shorten \\srv to \srv and
    // break the network path.
    sources.vmParameters = L"\"-classpath/p \\\\srv\\share\\pre.jar\"";
    JvmOptionInputs inputs = serviceInputs();
    inputs.isService = false;
    inputs.privateTempDir = folder.path8() + "private";
    EXPECT_THAT(assembleOptionList({}, {}, sources, inputs),
                ElementsAre("-Djava.class.path=\\\\srv\\share\\pre.jar;" + folder.path8() + "private\\x.jar;" +
                            exeDir() + ".\\app.jar"));
}

TEST(AssembleOptions, PlainConfigurationGivesTheBareClassPath) {
    VmOptionSources sources;
    JvmOptionInputs inputs = serviceInputs();
    inputs.isService = false;
    EXPECT_THAT(assembleOptionList({}, {}, sources, inputs),
                ElementsAre("-Djava.class.path=" + exeDir() + ".\\app.jar"));
    // Java reads an empty class path element as the current directory, so no stray separator may
    // remain. With no entries at all the option is still given, with an empty value.
    inputs.classPathEntries.clear();
    EXPECT_THAT(assembleOptionList({}, {}, sources, inputs), ElementsAre("-Djava.class.path="));
    // A suffix on an otherwise empty class path gets no empty element in front.
    sources.vmParameters = L"\"-classpath/a post.jar\"";
    EXPECT_THAT(assembleOptionList({}, {}, sources, inputs), ElementsAre("-Djava.class.path=post.jar"));
}

TEST(AssembleOptions, ServiceGetsOneXrsAndTheModuleOptionWithoutAModuleMainClass) {
    ScratchFolder folder;
    VmOptionSources sources;
    JvmOptionInputs inputs = serviceInputs();
    inputs.classPathEntries.clear();
    // The added -Xrs comes last; one from the VM parameters, as in the next call, keeps its place
    // in front and prevents the addition.
    std::vector<std::string> options = assembleOptionList({}, {}, sources, inputs);
    EXPECT_THAT(options, ElementsAre("-Djava.class.path=", "-Xrs"));
    sources.vmParameters = L"-Xrs";
    inputs.modulePathEntries = "D0" + folder.path8() + "mods";  // missing and optional: kept as written
    inputs.flavour = 'o';                                       // its runtime jar goes to the module path
    const std::string modulePath = "--module-path=" + folder.path8() + "mods;" + exeDir() + ".ostrand\\osdruntime.jar";
    options = assembleOptionList({}, {}, sources, inputs);
    EXPECT_THAT(options, ElementsAre("-Xrs", "-Djava.class.path=", modulePath, "--add-modules=com.ostrand.runtime"));
    // A main class in a module without a package: no --add-opens.
    inputs.mainClassInModule = true;
    // Without a package there is nothing that --add-opens could name, so only --add-modules
    // remains.
    inputs.mainClass = "app.mod/Main";
    options = assembleOptionList({}, {}, sources, inputs);
    EXPECT_THAT(options,
                ElementsAre("-Xrs", "-Djava.class.path=", modulePath, "--add-modules=app.mod,com.ostrand.runtime"));
}

// The runtime module calls the stop and health methods by reflection: in
// module mode their packages are opened to it, each once.
TEST(AssembleOptions, TheStopAndHealthClassesPackagesAreOpenedToTheRuntime) {
    ScratchFolder folder;
    VmOptionSources sources;
    JvmOptionInputs inputs = serviceInputs();
    inputs.classPathEntries.clear();
    inputs.modulePathEntries = "D0" + folder.path8() + "mods";
    inputs.mainClassInModule = true;
    inputs.mainClass = "app.mod/com.example.Main";
    inputs.stopClass = "com.example.ops.Stop";
    inputs.healthClass = "com.example.ops.Health";
    const auto opens = [&] {
        std::vector<std::string> found;
        for (const std::string& option : assembleOptionList({}, {}, sources, inputs)) {
            if (option.rfind("--add-opens=", 0) == 0) found.push_back(option);
        }
        return found;
    };
    EXPECT_THAT(opens(), ElementsAre("--add-opens=app.mod/com.example=com.runko.runtime",
                                     "--add-opens=app.mod/com.example.ops=com.runko.runtime"));
    inputs.stopClass.clear();
    inputs.healthClass = "monitor/org.monitor.Probe";
    EXPECT_THAT(opens(), ElementsAre("--add-opens=app.mod/com.example=com.runko.runtime",
                                     "--add-opens=monitor/org.monitor=com.runko.runtime"));
}

TEST(InitArguments, EmptyOptionsAreDroppedAndEveryOptionIsAnOwnedCopy) {
    JvmInitArguments init;
    // The list is a temporary that is gone after this statement, so the strings read below must
    // belong to init.
    fillInitArguments({"-Da", "", "-Db", ""}, init);
    EXPECT_EQ(init.args.version, 0x00010002);
    EXPECT_EQ(init.args.ignoreUnrecognized, JNI_TRUE);
    ASSERT_EQ(init.args.nOptions, 2);
    EXPECT_STREQ(init.args.options[0].optionString, "-Da");
    EXPECT_STREQ(init.args.options[1].optionString, "-Db");
    EXPECT_EQ(init.args.options[1].extraInfo, nullptr);
}

TEST(ArgumentFiles, UnchangedWithoutABinDirectoryOrAJliLibrary) {
    ScratchFolder folder;
    std::vector<std::string> options = {"-Da", "@C:\\cfg\\jvm.args"};
    expandArgumentFiles(options, "");
    EXPECT_THAT(options, ElementsAre("-Da", "@C:\\cfg\\jvm.args"));
    // Nothing was placed under this folder, so there is no library to do the expansion, and the
    // option stays as given instead of being dropped.
    expandArgumentFiles(options, folder.path8() + "bin");
    EXPECT_THAT(options, ElementsAre("-Da", "@C:\\cfg\\jvm.args"));
}

}  // namespace
