#include "jvmsearch/jvm_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "jvm_test_support.h"
#include "jvmsearch/jvm_selection.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

namespace {

// A real DLL of the system, copied where a jvm.dll is looked for: it loads, but
// has no JNI_CreateJavaVM.
void placeLoadableDll(const std::string& path) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    runko::test::createDirectories(path.substr(0, path.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\version.dll").c_str(), runko::env::fromFileCodePage(path).c_str(),
                          FALSE));
}

std::wstring processPath() {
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
    std::wstring pathBefore = processPath();
    std::string runtimeBefore = runtimePath();
    void TearDown() override {
        _putenv(("PATH=" + runtimeBefore).c_str());
        SetEnvironmentVariableW(L"PATH", pathBefore.c_str());
    }
};

TEST_F(JvmLoading, NothingLoadedLeavesPathExactlyAsItWas) {
    // Characters outside the 8-bit code page must survive the round trip.
    const std::wstring path = L"C:\\Windows;C:\\\u4e2d\u6587;C:\\Tools";
    SetEnvironmentVariableW(L"PATH", path.c_str());
    const std::string java = folder.fakeJava(folder.sub("nojvm"));
    EXPECT_EQ(loadJvmForJavaExe(java), nullptr);
    EXPECT_EQ(processPath(), path);
    EXPECT_EQ(runtimePath(), runko::env::toFileCodePage(path));
}

TEST_F(JvmLoading, UnsetPathIsLeftSetToTheEmptyText) {
    SetEnvironmentVariableW(L"PATH", nullptr);
    const std::string java = folder.fakeJava(folder.sub("nojvm"));
    EXPECT_EQ(loadJvmFromBinDir(java), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(L"PATH", nullptr, 0), 1u);  // set, holding nothing
}

TEST_F(JvmLoading, TakesTheFirstSubdirectoryThatLoadsAndKeepsItsBinDirectoryInFrontOfPath) {
    const std::string home = folder.sub("clientonly");
    const std::string java = folder.fakeJava(home);
    placeLoadableDll(home + "\\bin\\client\\jvm.dll");
    HMODULE library = loadJvmForJavaExe(java);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(jvmSelection().binDirectory, home + "\\bin");
    EXPECT_EQ(processPath(), runko::env::fromFileCodePage(home + "\\bin;") + pathBefore);
    EXPECT_EQ(runtimePath(), home + "\\bin;" + runtimeBefore);
    EXPECT_FALSE(findCreateJavaVM(library));  // loads, but is no JVM
    EXPECT_FALSE(findCreateJavaVM(nullptr));
    FreeLibrary(library);
}

TEST_F(JvmLoading, FallsBackToTheJreOfAnOlderJdkLayout) {
    const std::string home = folder.sub("jdk8");
    const std::string java = folder.fakeJava(home);
    placeLoadableDll(home + "\\jre\\bin\\server\\jvm.dll");
    HMODULE library = loadJvmForJavaExe(java);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(jvmSelection().binDirectory, home + "\\bin\\..\\jre\\bin");
    EXPECT_EQ(processPath(), runko::env::fromFileCodePage(home + "\\bin\\..\\jre\\bin;") + pathBefore);
    FreeLibrary(library);
}

TEST_F(JvmLoading, DamagedLibraryDoesNotLoad) {
    const std::string home = folder.sub("damaged");
    const std::string java = folder.fakeJava(home);
    runko::test::createDirectories(home + "\\bin\\server");
    ASSERT_TRUE(runko::test::writeFile(home + "\\bin\\server\\jvm.dll", "MZ this is no library"));
    EXPECT_EQ(tryJvmDll(home + "\\bin", "server"), nullptr);
    EXPECT_EQ(loadJvmForJavaExe(java), nullptr);
    EXPECT_EQ(processPath(), pathBefore);
}

}  // namespace
