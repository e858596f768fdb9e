#include <gtest/gtest.h>

#include "jvm_test_support.h"
#include "jvmsearch/java_exe.h"
#include "jvmsearch/registry.h"
#include "jvmsearch/registry_sources.h"

using namespace runko::jvmsearch;
using runko::test::RuntimeFolder;
using runko::test::ScratchKey;
using runko::test::setRegistryText;
using runko::test::setRegistryValue;

using runko::test::bounds;

namespace {

std::wstring wide(const std::string& text) { return runko::platform::fromFileCodePage(text); }

// A key of this test's own below HKEY_LOCAL_MACHINE (the vendor keys' hive).
std::wstring scratchName() { return L"SOFTWARE\\runko-tests\\" + runko::test::uniqueTestName(); }

// One value per shape goes into a single key and is read back through one handle. Text comes back
// only from the two string types; another type, an overlong text or a missing value gives nullopt,
// while an empty text is still a value.
TEST(RegistryReaders, ReadTextValuesSafelyWhateverTheirShape) {
    ScratchKey scratch(HKEY_CURRENT_USER, scratchName());
    const std::wstring key = scratch.name();
    const std::wstring text = L"C:\\Java\\jdk";
    // sizeof(embedded) stores both halves and both zeros, 20 bytes in all; the reader has to stop
    // at the first zero and give the 4 characters C:\A.
    const wchar_t embedded[] = L"C:\\A\0C:\\B";
    const DWORD number = 7;
    const std::wstring overlong(6000, L'x');
    setRegistryText(HKEY_CURRENT_USER, key, L"terminated", text);
    // 11 characters stored as 22 bytes, without a zero at the end. The registry keeps the bytes as
    // given, so a reader cannot count on a terminator.
    setRegistryValue(HKEY_CURRENT_USER, key, L"unterminated", REG_SZ, text.data(), DWORD(text.size() * 2));
    // 23 bytes: the extra one is the first byte of the string's own terminator, so the write stays
    // inside the buffer. Half a character at the end must not spoil the text.
    setRegistryValue(HKEY_CURRENT_USER, key, L"odd", REG_SZ, text.data(), DWORD(text.size() * 2 + 1));
    setRegistryValue(HKEY_CURRENT_USER, key, L"expand", REG_EXPAND_SZ, L"%X%", 8);
    setRegistryValue(HKEY_CURRENT_USER, key, L"embedded", REG_SZ, embedded, sizeof(embedded));
    setRegistryValue(HKEY_CURRENT_USER, key, L"empty", REG_SZ, L"", 0);
    setRegistryValue(HKEY_CURRENT_USER, key, L"dword", REG_DWORD, &number, sizeof(number));
    setRegistryValue(HKEY_CURRENT_USER, key, L"binary", REG_BINARY, text.data(), DWORD(text.size() * 2));
    setRegistryValue(HKEY_CURRENT_USER, key, L"overlong", REG_SZ, overlong.data(), DWORD(overlong.size() * 2));

    const auto handle = openKeyForReading(HKEY_CURRENT_USER, key);
    ASSERT_TRUE(handle);
    struct Case {
        const wchar_t* value;
        std::optional<std::wstring> expected;
    };
    const Case cases[] = {
        {L"terminated", text},
        {L"unterminated", text},
        {L"odd", text},
        {L"expand", L"%X%"},  // not expanded
        {L"embedded", L"C:\\A"},
        {L"empty", L""},
        {L"dword", std::nullopt},
        {L"binary", std::nullopt},
        {L"overlong", std::nullopt},
        {L"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(runko::platform::toFileCodePage(c.value));
        // The limit equals the length of the overlong text, so that case also shows that a text
        // must be shorter than the limit to be returned.
        EXPECT_EQ(readTextValue(handle.get(), c.value, 6000), c.expected);
    }
    EXPECT_EQ(readTextValue(handle.get(), L"terminated", text.size()), std::nullopt);  // the limit applies
    EXPECT_EQ(readDwordValue(handle.get(), L"dword"), std::optional<DWORD>(7));
    EXPECT_EQ(readDwordValue(handle.get(), L"binary"), std::nullopt);

    // A failed open hands out the system's error code, which lets a caller tell an absent key from
    // other failures.
    LONG status = 0;
    EXPECT_FALSE(openKeyForReading(HKEY_CURRENT_USER, key + L"\\nothing", 0, &status));
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

class RegistrySources : public testing::Test {
protected:
    RuntimeFolder folder;
    ScratchKey vendor{HKEY_LOCAL_MACHINE, scratchName()};
    std::string exe, version;
    // Passed as the lower or upper bound, it leaves that side open: with it on both sides even
    // 1.8.0_292 is accepted.
    VersionComponents none;

    // A vendor subkey whose home holds a runtime of that version.
    std::string registerRuntime(const std::wstring& subkey, const std::wstring& valueName, const std::string& version,
                                const std::string& homeName) {
        const std::string home = folder.sub(homeName);
        // The returned path is compared with the search result character by character, so it must
        // have the same spelling that the search produces from the registered home.
        const std::string java = folder.cachedJava(home, version);
        setRegistryText(HKEY_LOCAL_MACHINE, vendor.name() + L"\\" + subkey, valueName, wide(home));
        return java;
    }
};

TEST_F(RegistrySources, JavaSoftKeyYieldsTheNewestPassingRuntimeThenTheNextOne) {
    const std::string older = registerRuntime(L"17.0.1", L"JavaHome", "17.0.1", "a");
    const std::string newer = registerRuntime(L"17.0.9", L"JavaHome", "17.0.9", "b");
    registerRuntime(L"1.8", L"JavaHome", "1.8.0_292", "c");
    const VersionComponents minimum = parseVersion("17");

    ASSERT_TRUE(searchRegistryKey(vendor.name(), SubkeyLayout::JavaSoft, exe, version, bounds(minimum, none)));
    EXPECT_EQ(exe, newer);
    EXPECT_EQ(version, "17.0.9");
    markJavaNonWorking(exe);
    ASSERT_TRUE(searchRegistryKey(vendor.name(), SubkeyLayout::JavaSoft, exe, version, bounds(minimum, none)));
    EXPECT_EQ(exe, older);
    markJavaNonWorking(exe);
    // 1.8 is dropped by its name before anything inside it is looked at.
    EXPECT_FALSE(searchRegistryKey(vendor.name(), SubkeyLayout::JavaSoft, exe, version, bounds(minimum, none)));
    EXPECT_TRUE(searchRegistryKey(vendor.name(), SubkeyLayout::JavaSoft, exe, version, bounds(none, none)));
    EXPECT_EQ(version, "1.8.0_292");
}

TEST_F(RegistrySources, SubkeysWithUnusableHomeValuesAreSkipped) {
    const std::string usable = registerRuntime(L"17.0.1", L"JavaHome", "17.0.1", "usable");
    const DWORD number = 1;
    const std::wstring base = vendor.name() + L"\\";
    setRegistryValue(HKEY_LOCAL_MACHINE, base + L"21", L"JavaHome", REG_DWORD, &number, sizeof(number));
    setRegistryValue(HKEY_LOCAL_MACHINE, base + L"20", L"JavaHome", REG_BINARY, L"C:\\x", 8);
    setRegistryText(HKEY_LOCAL_MACHINE, base + L"19", L"OtherValue", L"C:\\x");
    const std::wstring overlong(7000, L'y');
    setRegistryValue(HKEY_LOCAL_MACHINE, base + L"18", L"JavaHome", REG_SZ, overlong.data(),
                     DWORD(overlong.size() * 2));
    ASSERT_TRUE(searchRegistryKey(vendor.name(), SubkeyLayout::JavaSoft, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, usable);
    EXPECT_FALSE(
        searchRegistryKey(vendor.name() + L"\\missing", SubkeyLayout::JavaSoft, exe, version, bounds(none, none)));
}

TEST_F(RegistrySources, MsiAndZuluLayoutsFindTheirHomes) {
    const std::string msi = registerRuntime(L"17.0.2\\hotspot\\MSI", L"Path", "17.0.2", "msi");
    ASSERT_TRUE(searchRegistryKey(vendor.name(), SubkeyLayout::Msi, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, msi);
    // A JavaHome value directly below the subkey is not where the MSI layout looks.
    ScratchKey other{HKEY_LOCAL_MACHINE, scratchName() + L".zulu"};
    const std::string zulu17 = folder.cachedJava(folder.sub("zulu17"), "17.0.8");
    const std::string zulu21 = folder.cachedJava(folder.sub("zulu21"), "21.0.1");
    setRegistryText(HKEY_LOCAL_MACHINE, other.name() + L"\\zulu-17", L"InstallationPath", wide(folder.sub("zulu17")));
    setRegistryText(HKEY_LOCAL_MACHINE, other.name() + L"\\zulu-21", L"InstallationPath", wide(folder.sub("zulu21")));
    EXPECT_FALSE(searchRegistryKey(other.name(), SubkeyLayout::Msi, exe, version, bounds(none, none)));
    ASSERT_TRUE(searchRegistryKey(other.name(), SubkeyLayout::Zulu, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, zulu21);
    // zulu-21 is tested against the bounds as 21.
    ASSERT_TRUE(searchRegistryKey(other.name(), SubkeyLayout::Zulu, exe, version, bounds(none, parseVersion("17"))));
    EXPECT_EQ(exe, zulu17);
    EXPECT_EQ(subkeyVersionText("zulu-21", SubkeyLayout::Zulu), "21");
    EXPECT_EQ(subkeyVersionText("21", SubkeyLayout::Zulu), "21");
    EXPECT_EQ(subkeyVersionText("zulu-21", SubkeyLayout::JavaSoft), "zulu-21");
}

// A registry key name cannot contain a backslash, which separates levels. With forward slashes the
// whole path fits into one subkey name.
std::wstring locatedName(const std::string& exe) {
    std::wstring name = wide(exe);
    for (wchar_t& c : name) {
        if (c == L'\\') c = L'/';
    }
    return name;
}

TEST_F(RegistrySources, LocatedJvmsTakeTheNewestAndSkipPrivateRuntimes) {
    ScratchKey located{HKEY_CURRENT_USER, scratchName()};
    const std::string old = folder.cachedJava(folder.sub("a"), "17.0.1");
    const std::string best = folder.cachedJava(folder.sub("b"), "21-ea");  // early access allowed here
    const std::string hidden = folder.cachedJava(folder.sub("osd_jres\\c"), "22");
    for (const std::string& java : {old, best, hidden}) {
        runko::test::createRegistryKey(HKEY_CURRENT_USER, located.name() + L"\\" + locatedName(java));
    }
    runko::test::createRegistryKey(HKEY_CURRENT_USER, located.name() + L"\\c:/missing/bin/java.exe");
    ASSERT_TRUE(findLocatedJvmInHive(HKEY_CURRENT_USER, located.name(), exe, version, bounds(none, none)));
    EXPECT_EQ(exe, best);
    EXPECT_EQ(version, "21-ea");
    EXPECT_FALSE(findLocatedJvmInHive(HKEY_CURRENT_USER, located.name() + L"\\none", exe, version, bounds(none, none)));
}

TEST_F(RegistrySources, LocatedJvmsOfEqualVersionKeepTheFirstAndTiesBetweenHivesGoToTheMachine) {
    const std::wstring name = scratchName() + L".located";
    ScratchKey user{HKEY_CURRENT_USER, name}, machine{HKEY_LOCAL_MACHINE, name};
    const std::string first = folder.cachedJava(folder.sub("a"), "17.0.2");
    const std::string second = folder.cachedJava(folder.sub("b"), "17.0.2");
    runko::test::createRegistryKey(HKEY_CURRENT_USER, name + L"\\" + locatedName(first));
    runko::test::createRegistryKey(HKEY_CURRENT_USER, name + L"\\" + locatedName(second));
    ASSERT_TRUE(findLocatedJvmInHive(HKEY_CURRENT_USER, name, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, first);  // the enumeration gives a before b

    const std::string machineJava = folder.cachedJava(folder.sub("m"), "17.0.2");
    runko::test::createRegistryKey(HKEY_LOCAL_MACHINE, name + L"\\" + locatedName(machineJava));
    ASSERT_TRUE(findLocatedJvm(name, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, machineJava);

    const std::string userNewer = folder.cachedJava(folder.sub("u"), "17.0.3");
    runko::test::createRegistryKey(HKEY_CURRENT_USER, name + L"\\" + locatedName(userNewer));
    ASSERT_TRUE(findLocatedJvm(name, exe, version, bounds(none, none)));
    EXPECT_EQ(exe, userNewer);
}

}  // namespace
