#include "jvmsearch/jvm_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/launch_state.h"
#include "jvm_test_support.h"
#include "support/test_paths.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

namespace {

// A copy of one of the stand-in JVM libraries (built into bin\standins).
void placeStandIn(const wchar_t* standIn, const std::string& path) {
    const std::wstring source = runko::test::binDirectory() + L"standins\\" + standIn;
    runko::test::createDirectories(path.substr(0, path.find_last_of('\\')));
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(CopyFileW(source.c_str(), runko::platform::fromFileCodePage(path).c_str(), FALSE))
        << "the stand-ins are built by the runko_fixtures target";
}

std::wstring processPath() {
    // The first call counts the terminator and the second does not: for a PATH of 4 characters
    // they answer 5 and 4, so the resize drops the terminator.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
    return value;
}

std::string runtimePath() {
    const char* value = std::getenv("PATH");
    return value ? value : "<unset>";
}

class JvmLoading : public testing::Test {
protected:
    RuntimeFolder folder;
    runko::core::JvmSelection selection;
    std::wstring pathBefore = processPath();
    std::string runtimeBefore = runtimePath();
    void TearDown() override {
        // _putenv also writes the process environment, from 8-bit text, so the wide value has to
        // be set after it to come back exactly.
        _putenv(("PATH=" + runtimeBefore).c_str());
        SetEnvironmentVariableW(L"PATH", pathBefore.c_str());
    }
};

TEST_F(JvmLoading, NothingLoadedLeavesPathExactlyAsItWas) {
    // Characters outside the 8-bit code page must survive the round trip.
    const std::wstring path = L"C:\\Windows;C:\\\u4e2d\u6587;C:\\Tools";
    SetEnvironmentVariableW(L"PATH", path.c_str());
    const std::string java = folder.fakeJava(folder.sub("nojvm"));
    EXPECT_EQ(loadJvmForJavaExe(java, {}, selection), nullptr);
    EXPECT_EQ(processPath(), path);
    EXPECT_EQ(runtimePath(), runko::platform::toFileCodePage(path));
}

TEST_F(JvmLoading, UnsetPathIsLeftSetToTheEmptyText) {
    SetEnvironmentVariableW(L"PATH", nullptr);
    const std::string java = folder.fakeJava(folder.sub("nojvm"));
    EXPECT_EQ(loadJvmFromBinDir(java, {}, selection), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(L"PATH", nullptr, 0), 1u);  // set, holding nothing
}

TEST_F(JvmLoading, TakesTheFirstSubdirectoryThatLoadsAndKeepsItsBinDirectoryInFrontOfPath) {
    const std::string home = folder.sub("clientonly");
    const std::string java = folder.fakeJava(home);
    placeStandIn(L"jvm.dll", home + "\\bin\\client\\jvm.dll");
    HMODULE library = loadJvmForJavaExe(java, {}, selection);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(selection.binDirectory, home + "\\bin");
    EXPECT_EQ(processPath(), runko::platform::fromFileCodePage(home + "\\bin;") + pathBefore);
    EXPECT_EQ(runtimePath(), home + "\\bin;" + runtimeBefore);
    EXPECT_TRUE(findCreateJavaVM(library, selection));
    EXPECT_EQ(reinterpret_cast<void*>(selection.createJavaVm),
              reinterpret_cast<void*>(GetProcAddress(library, "JNI_CreateJavaVM")));
}

TEST_F(JvmLoading, LibraryWithoutCreateJavaVmIsNoJvm) {
    const std::string home = folder.sub("nocreate");
    placeStandIn(L"jvm-nocreate.dll", home + "\\bin\\server\\jvm.dll");
    HMODULE library = tryJvmDll(home + "\\bin", "server", {}, selection);
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(findCreateJavaVM(library, selection));
    EXPECT_FALSE(findCreateJavaVM(nullptr, selection));
    EXPECT_EQ(selection.createJavaVm, nullptr);
    FreeLibrary(library);
}

TEST_F(JvmLoading, FallsBackToTheJreOfAnOlderJdkLayout) {
    const std::string home = folder.sub("jdk8");
    const std::string java = folder.fakeJava(home);
    placeStandIn(L"jvm.dll", home + "\\jre\\bin\\server\\jvm.dll");
    HMODULE library = loadJvmForJavaExe(java, {}, selection);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(selection.binDirectory, home + "\\bin\\..\\jre\\bin");
    EXPECT_EQ(processPath(), runko::platform::fromFileCodePage(home + "\\bin\\..\\jre\\bin;") + pathBefore);
    FreeLibrary(library);
}

TEST_F(JvmLoading, DamagedLibrariesDoNotLoad) {
    for (const wchar_t* standIn : {L"jvm-damaged.dll", L"jvm-missingdep.dll"}) {
        SCOPED_TRACE(runko::platform::toFileCodePage(standIn));
        const std::string home = folder.sub(runko::platform::toFileCodePage(standIn));
        const std::string java = folder.fakeJava(home);
        placeStandIn(standIn, home + "\\bin\\server\\jvm.dll");
        EXPECT_EQ(tryJvmDll(home + "\\bin", "server", {}, selection), nullptr);
        EXPECT_EQ(loadJvmForJavaExe(java, {}, selection), nullptr);
        EXPECT_EQ(processPath(), pathBefore);
        EXPECT_EQ(selection.binDirectory, "");
    }
}

}  // namespace

namespace {

// The runtime's own C runtime libraries are loaded by their full path before
// its jvm.dll, and unloaded again when the runtime has no JVM that loads.
TEST_F(JvmLoading, RuntimesOwnCRuntimeIsLoadedByFullPathBeforeTheJvm) {
    const std::string home = folder.sub("withcrt");
    const std::string java = folder.fakeJava(home);
    const std::string crt = home + "\\bin\\vcruntime140.dll";
    placeStandIn(L"jvm-nocreate.dll", crt);
    placeStandIn(L"jvm.dll", home + "\\bin\\server\\jvm.dll");
    const std::wstring crtPath = runko::platform::fromFileCodePage(crt);
    ASSERT_EQ(GetModuleHandleW(crtPath.c_str()), nullptr);
    HMODULE library = loadJvmForJavaExe(java, {}, selection);
    ASSERT_NE(library, nullptr);
    HMODULE loaded = GetModuleHandleW(crtPath.c_str());
    ASSERT_NE(loaded, nullptr) << "the bin folder's copy, by its full path";
    wchar_t name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(loaded, name, MAX_PATH), 0u);
    EXPECT_EQ(_wcsicmp(name, crtPath.c_str()), 0) << runko::platform::toFileCodePage(name);

    const std::string other = folder.sub("crtwithoutjvm");
    const std::string otherJava = folder.fakeJava(other);
    const std::string otherCrt = other + "\\bin\\vcruntime140_1.dll";
    placeStandIn(L"jvm-nocreate.dll", otherCrt);
    EXPECT_EQ(loadJvmForJavaExe(otherJava, {}, selection), nullptr);
    EXPECT_EQ(GetModuleHandleW(runko::platform::fromFileCodePage(otherCrt).c_str()), nullptr)
        << "a runtime that is not taken leaves its libraries behind";
}

}  // namespace
