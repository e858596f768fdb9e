// The per-user version cache end to end: written on a first run, believed on a
// second (the stand-in java.exe is not started again, its counter file proves
// it), and missed once the executable's file time changes.
#include "jvmsearch_support.h"

namespace runko::test {
namespace {

constexpr int32_t kSearchSequence = 128;

// Keeps each registry type next to its value, because a run could store the right bytes under the
// wrong type. present says no more than that the key could be opened; a value that cannot be read
// leaves its type field at 0, which matches none of the types the tests expect.
struct CachedValues {
    bool present = false;
    std::vector<uint8_t> lastWriteTime;
    DWORD lastWriteTimeType = 0;
    std::wstring version;
    DWORD versionType = 0;
    DWORD machine = 0;
    DWORD machineType = 0;
};

// Reads the entry straight from the registry, not through the launcher, so the tests see what was
// really stored. A key that cannot be opened gives present == false, which callers must check
// before they trust the other fields.
CachedValues readCache(const std::wstring& exe) {
    CachedValues values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, versionCacheKeyOf(exe).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return values;
    }
    values.present = true;
    // size is capacity on the way in and bytes stored on the way out. Shrinking the vector to it
    // lets the comparison with fileTime() check the length as well; if the query fails, the 64
    // bytes remain and cannot equal the eight of a FILETIME.
    DWORD size = 64;
    values.lastWriteTime.resize(size);
    if (RegQueryValueExW(key, L"LastWriteTime", nullptr, &values.lastWriteTimeType, values.lastWriteTime.data(),
                         &size) == ERROR_SUCCESS) {
        values.lastWriteTime.resize(size);
    }
    wchar_t text[256] = {};
    size = sizeof(text) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Version", nullptr, &values.versionType, reinterpret_cast<BYTE*>(text), &size) ==
        ERROR_SUCCESS) {
        // The stored size may count the terminator: "17.0.2" saved with it is 14 bytes, so 7
        // characters are assigned and the trailing null is then removed, leaving 6. Without that,
        // the comparison with L"17.0.2" would fail.
        values.version.assign(text, size / sizeof(wchar_t));
        while (!values.version.empty() && values.version.back() == L'\0') values.version.pop_back();
    }
    // The previous query overwrote size with the length of the version text, so it has to be set
    // again.
    size = sizeof(values.machine);
    RegQueryValueExW(key, L"Machine", nullptr, &values.machineType, reinterpret_cast<BYTE*>(&values.machine), &size);
    RegCloseKey(key);
    return values;
}

// Returns the eight bytes of the FILETIME as they lie in memory, the same form readCache gives for
// LastWriteTime. EXPECT is used because the fatal ASSERT macros do not compile in a function that
// returns a value.
std::vector<uint8_t> fileTime(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    EXPECT_NE(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&data.ftLastWriteTime);
    return std::vector<uint8_t>(bytes, bytes + sizeof(FILETIME));
}

using JvmVersionCache = JvmSearchTest;

TEST_F(JvmVersionCache, FirstRunWritesTheCacheAndTheSecondDoesNotStartJava) {
    const std::wstring exe = layRuntime(relative(L"jre"), {"17.0.2"});
    configure(kSearchSequence, "B.\\jre");
    run();
    expectLoaded(exe);
    EXPECT_EQ(javaStarts(relative(L"jre")), 1);
    EXPECT_TRUE(logged(L"got version from execution 17.0.2 34404"));
    const CachedValues cached = readCache(exe);
    ASSERT_TRUE(cached.present);
    EXPECT_EQ(cached.lastWriteTimeType, DWORD(REG_BINARY));
    EXPECT_EQ(cached.lastWriteTime, fileTime(exe));
    EXPECT_EQ(cached.versionType, DWORD(REG_SZ));
    EXPECT_EQ(cached.version, L"17.0.2");
    EXPECT_EQ(cached.machineType, DWORD(REG_DWORD));
    // 0x8664 is 34404 in decimal, the number the log prints after the version; it is the PE
    // machine type of x64.
    EXPECT_EQ(cached.machine, 0x8664u);

    // Nothing changed in between, and the count of starts runs on across runs, so 1 here means
    // that this run added none.
    run();
    expectLoaded(exe);
    EXPECT_EQ(javaStarts(relative(L"jre")), 1);
    EXPECT_TRUE(logged(L"got version from registry 17.0.2 34404"));
}

TEST_F(JvmVersionCache, ChangedFileTimeIsAMissAndTheEntryIsOverwritten) {
    const std::wstring exe = layRuntime(relative(L"jre"), {"17.0.2"});
    configure(kSearchSequence, "B.\\jre");
    run();
    ASSERT_EQ(javaStarts(relative(L"jre")), 1);

    // The runtime is "updated": a new version and a file time one tick later.
    layRuntime(relative(L"jre"), {"17.0.3"});
    HANDLE file = CreateFileW(exe.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time{};
    GetFileTime(file, nullptr, nullptr, &time);
    // A FILETIME is two 32-bit halves. Adding to the 64-bit value carries from the low half into
    // the high one, which adding to dwLowDateTime alone would lose.
    ULARGE_INTEGER value{{time.dwLowDateTime, time.dwHighDateTime}};
    value.QuadPart += 10000000;  // one second: survives any file system's granularity
    time = FILETIME{value.LowPart, value.HighPart};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);

    run();
    expectLoaded(exe);
    // One start from each run: the changed time made the stored 17.0.2 unusable although the path,
    // and so the cache key, is the same.
    EXPECT_EQ(javaStarts(relative(L"jre")), 2);
    EXPECT_TRUE(logged(L"got version from execution 17.0.3 34404"));
    const CachedValues cached = readCache(exe);
    EXPECT_EQ(cached.version, L"17.0.3");
    EXPECT_EQ(cached.lastWriteTime, fileTime(exe));
}

TEST_F(JvmVersionCache, FailedVersionRunIsRecordedAndRunAgainNextTime) {
    layRuntime(relative(L"jre"), {"17.0.2", JvmLibrary::Working, L"server", 1});
    configure(kSearchSequence, "A" + utf8(relative(L"jre")));
    run();
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_TRUE(logged(L"Exit Code 1"));
    EXPECT_TRUE(logged(L"couldn't get version"));
    // A failed run is stored as 1.0.0. The next run starts java.exe again in spite of that entry,
    // so this version does not count as a cache hit.
    EXPECT_EQ(readCache(relative(L"jre\\bin\\java.exe")).version, L"1.0.0");
    run();
    EXPECT_EQ(javaStarts(relative(L"jre")), 2);
}

TEST_F(JvmVersionCache, VersionRunSeesNoJavaOptionsVariables) {
    layRuntime(relative(L"jre"));
    environment[L"_JAVA_OPTIONS"] = L"-Xmx1m";
    environment[L"JAVA_TOOL_OPTIONS"] = L"-Dx=y";
    environment[L"JDK_JAVA_OPTIONS"] = L"--bad";
    configure(kSearchSequence, "B.\\jre");
    run();
    const auto starts = readFileBytes(relative(L"jre\\starts.txt"));
    ASSERT_TRUE(starts);
    const std::string line(starts->begin(), starts->end());
    // The three variable names share the ending OPTIONS, so one search covers them. The next
    // check, for the closing quote of the program path and its argument, proves that the file
    // really holds a command line and the absence means something.
    EXPECT_EQ(line.find("OPTIONS"), std::string::npos) << line;
    EXPECT_NE(line.find("\" -version"), std::string::npos) << line;
    // The launcher itself did see the variables and logs them; they are kept from the version run
    // alone.
    EXPECT_TRUE(logged(L"_JAVA_OPTIONS is -Xmx1m"));
    EXPECT_TRUE(logged(L"JAVA_TOOL_OPTIONS is -Dx=y"));
    EXPECT_TRUE(logged(L"JDK_JAVA_OPTIONS is --bad"));
}

}  // namespace
}  // namespace runko::test
