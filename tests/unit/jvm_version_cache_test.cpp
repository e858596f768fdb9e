/*
 * Tests the registry cache that remembers the version and machine type of a java.exe. An entry is
 * found by the path of the executable and counts only while the file time stored in it equals the
 * time the caller passes. The tests write entries through the cache's own function, in places
 * damage single values directly in the registry, and look at both the verdict and the outputs. No
 * java.exe has to exist, because path and time are plain arguments.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "jvm_test_support.h"
#include "jvmsearch/version_cache.h"
#include "platform/handles.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;

namespace {

// Only the low half varies, so two times differ exactly when their arguments do.
FILETIME someTime(DWORD low) { return FILETIME{low, 0x01D9A000}; }

struct CacheEntry {
    bool hit;
    std::string version;
    uint16_t machine;
};

CacheEntry lookUp(const std::string& exe, const FILETIME& time) {
    // Start values that no test stores, so that an output left alone can be told from one that was
    // cleared.
    CacheEntry entry{false, "untouched", 0xFFFF};
    entry.hit = readVersionCache(exe, time, entry.version, entry.machine);
    return entry;
}

class VersionCache : public testing::Test {
protected:
    RuntimeFolder folder;
    std::string exe = folder.sub("jdk\\bin\\java.exe");
    // No file is made here, so the path is registered by hand; otherwise its cache key would stay
    // in the registry after the test.
    void SetUp() override { folder.forgetCacheOf(exe); }
    std::wstring key() const { return versionCacheKey(exe); }
};

TEST_F(VersionCache, KeyIsThePathWithForwardSlashesBelowTheCacheRoot) {
    EXPECT_EQ(versionCacheKey("c:\\java\\jdk-17\\bin\\java.exe"),
              L"SOFTWARE\\kelvara\\runko\\jvms2\\c:/java/jdk-17/bin/java.exe");
}

TEST_F(VersionCache, WrittenEntryIsAHitForItsTimeOnly) {
    writeVersionCache(exe, someTime(42), "17.0.2", kMachineX64);
    const CacheEntry hit = lookUp(exe, someTime(42));
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.version, "17.0.2");
    EXPECT_EQ(hit.machine, kMachineX64);
    // Any bit of the time changed: a miss, though the version is still handed out.
    const CacheEntry miss = lookUp(exe, someTime(43));
    EXPECT_FALSE(miss.hit);
    EXPECT_EQ(miss.version, "");  // the time check fails before the version is read
    // 0 rather than the 0xFFFF from lookUp: once the key has been opened, a miss clears the
    // outputs, unlike a missing key.
    EXPECT_EQ(miss.machine, 0);
    // A new examination overwrites the entry.
    writeVersionCache(exe, someTime(43), "21.0.1", 0x14c);
    const CacheEntry rewritten = lookUp(exe, someTime(43));
    EXPECT_TRUE(rewritten.hit);
    EXPECT_EQ(rewritten.version, "21.0.1");
    EXPECT_EQ(rewritten.machine, 0x14c);
}

TEST_F(VersionCache, StoresTheThreeValuesWithTheirTypes) {
    writeVersionCache(exe, someTime(7), "1.8.0_292", kMachineX64);
    runko::platform::UniqueHkey handle;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key().c_str(), 0, KEY_READ, handle.put()), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Without a data buffer the query reports only type and size. The 8 bytes are those of a
    // FILETIME.
    ASSERT_EQ(RegQueryValueExW(handle.get(), L"LastWriteTime", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(RegQueryValueExW(handle.get(), L"Version", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));  // written without a terminator, which Wine adds on its own
    ASSERT_EQ(RegQueryValueExW(handle.get(), L"Machine", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(size, 4u);
}

TEST_F(VersionCache, MissingKeyLeavesTheOutputsUntouched) {
    const CacheEntry entry = lookUp(exe, someTime(1));
    EXPECT_FALSE(entry.hit);
    EXPECT_EQ(entry.version, "untouched");
    EXPECT_EQ(entry.machine, 0xFFFF);
}

// The comparison takes the whole text, not a prefix: "1.7." is a miss that still hands out its
// version, while "1.7.0_80" is a hit.
TEST_F(VersionCache, DistrustsTheThreeOldReleaseTextsExactly) {
    for (const char* version : {"1.7.", "1.6.", "1.5."}) {
        writeVersionCache(exe, someTime(5), version, kMachineX64);
        const CacheEntry entry = lookUp(exe, someTime(5));
        EXPECT_FALSE(entry.hit) << version;
        EXPECT_EQ(entry.version, version);
    }
    writeVersionCache(exe, someTime(5), "1.7.0_80", kMachineX64);
    EXPECT_TRUE(lookUp(exe, someTime(5)).hit);
}

// Entries damaged or written by something else: never a crash or an overrun,
// and never a hit unless all three values are sound.
TEST_F(VersionCache, DamagedValuesAreMisses) {
    const FILETIME time = someTime(9);
    const std::wstring versionText = L"17.0.2";
    const DWORD machine = kMachineX64;
    const uint64_t wide = 0;
    const std::wstring overlong(6000, L'7');
    struct Case {
        const char* what;
        const wchar_t* value;
        DWORD type;
        const void* data;
        DWORD size;
        bool hit;
    };
    // Each case replaces one value of an otherwise sound entry. The odd byte count is 13, six
    // characters and half of the terminator; it and the empty text still count as sound versions.
    const Case cases[] = {
        {"time of 4 bytes", L"LastWriteTime", REG_BINARY, &time, 4, false},
        {"time as REG_QWORD", L"LastWriteTime", REG_QWORD, &time, 8, false},
        {"version as REG_DWORD", L"Version", REG_DWORD, &machine, 4, false},
        {"version of 6000 characters", L"Version", REG_SZ, overlong.c_str(), 12000, false},
        {"version with an odd byte count", L"Version", REG_SZ, versionText.c_str(), 13, true},
        {"empty version", L"Version", REG_SZ, L"", 0, true},
        {"machine of 8 bytes", L"Machine", REG_BINARY, &wide, 8, false},
        {"machine as REG_QWORD", L"Machine", REG_QWORD, &wide, 8, false},
        {"machine of 2 bytes", L"Machine", REG_DWORD, &machine, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew in each round, which repairs the value damaged by the round before, so a
        // miss can only come from the current case.
        writeVersionCache(exe, time, "17.0.2", kMachineX64);
        runko::test::setRegistryValue(HKEY_CURRENT_USER, key(), c.value, c.type, c.data, c.size);
        const CacheEntry entry = lookUp(exe, time);
        EXPECT_EQ(entry.hit, c.hit);
    }
    writeVersionCache(exe, time, "17.0.2", kMachineX64);
    runko::test::setRegistryValue(HKEY_CURRENT_USER, key(), L"Version", REG_SZ, versionText.c_str(), 13);
    EXPECT_EQ(lookUp(exe, time).version, "17.0.2");  // the odd last byte is dropped
    // An entry lacking one of its values is a miss too. The rewrite at the top of each round
    // restores what the last one deleted.
    for (const wchar_t* value : {L"LastWriteTime", L"Version", L"Machine"}) {
        writeVersionCache(exe, time, "17.0.2", kMachineX64);
        runko::platform::UniqueHkey handle;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key().c_str(), 0, KEY_ALL_ACCESS, handle.put()), ERROR_SUCCESS);
        RegDeleteValueW(handle.get(), value);
        EXPECT_FALSE(lookUp(exe, time).hit) << "without " << runko::platform::toFileCodePage(value);
    }
}

}  // namespace
