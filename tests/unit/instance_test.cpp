/*
 * Checks how a launcher finds out that another instance of the same executable runs: a named
 * semaphore whose name comes from the scope and the canonical path. The tests follow that route
 * from building and shortening the name, through the semaphore's access list, to the numbered and
 * the single-instance mode and the process id kept in the registry. Semaphores and registry values
 * outlive a single call, so names carry the process id where a test is free to choose them, and
 * records are deleted around the tests that use them. Tests that read the log create the capture
 * before they call anything that logs.
 */
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "env/paths.h"
#include "instance/single_instance.h"
#include "instance/single_instance_internal.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "support/packaged_exe.h"
#include "unit/core_test_log.h"
#include "unit/overlay_fixture.h"

using namespace runko;
using namespace runko::instance;

namespace {

// Serves twice: as the SID expected of the process user under Wine, and as a fixed sample SID that
// gives the long-name tests the same prefix length on any system.
constexpr const char* kWineUserSid = "S-1-5-21-0-0-0-1000";
// The tests open this key under HKEY_CURRENT_USER themselves to delete or damage a record, so it
// must stay the same as the one recordProcessId writes to.
constexpr const wchar_t* kRecordKey = L"SOFTWARE\\kelvara\\runko\\pids\\";

// Wine's ntdll exports this function and the one of Windows does not, so its presence tells the
// two apart.
bool runsUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string canonical(const std::string& path) {
    std::string result;
    env::canonicalPath(result, path, false);
    return result;
}

// The whole name rule for an executable path: scope prefix, then the
// canonical path with backslashes and blanks replaced.
std::string nameFor(const std::string& exePath, bool machineWide, bool sessionWide,
                    const std::optional<std::string>& sid) {
    // Nothing is reserved for a number here, so the result is the full name of single-instance
    // mode.
    return semaphoreBaseName(chooseScope(machineWide, sessionWide, sid).prefix, namePartOf(canonical(exePath)), 0);
}

// Plays another running instance: the name stays taken as long as the returned handle lives. A
// caller that drops the result frees the name at once.
platform::UniqueHandle occupy(const std::string& name) {
    return platform::UniqueHandle(CreateSemaphoreW(nullptr, 1, 1, platform::fromFileCodePage(name).c_str()));
}

// Probes by creating the semaphore and looking at whether it was there already. A free name comes
// into being for a moment and goes again when the handle closes, so the probe itself does not
// leave it taken.
bool isTaken(const std::string& name) {
    SetLastError(ERROR_SUCCESS);
    platform::UniqueHandle handle(CreateSemaphoreW(nullptr, 1, 1, platform::fromFileCodePage(name).c_str()));
    return handle && GetLastError() == ERROR_ALREADY_EXISTS;
}

// A name no other test (or test process running in parallel) uses.
std::string uniqueBase(const char* what) {
    // Ends in a dash so that the instance number can follow directly, as in "...-0". The Local
    // namespace keeps the name inside the session.
    return std::string("Local\\rko-instance-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-";
}

// Puts the given values into otherwise empty tables and loads them as the configuration. This has
// to happen before readInstanceInputs, whose result the enforcing tests hand on.
void loadConfigValues(std::initializer_list<std::pair<test::ConfigKey, std::string>> entries) {
    format::OverlayTables tables;
    for (const auto& [key, value] : entries) tables.config.push_back({key.number, value});
    test::loadConfig(tables);
}

std::string testExeCanonicalPath() { return canonical(env::exePath()); }

// Removes a record an earlier run may have left. A missing key or value is no failure, because the
// aim, no record, is then already met.
void deleteRecord(const std::string& canonicalPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, platform::fromFileCodePage(canonicalPath).c_str());
    RegCloseKey(key);
}

// --- the name ---

TEST(InstanceName, ScopeRulesAndPathReplacement) {
    // When both flags are set, machine-wide wins over session-wide. With neither, the user's SID
    // goes into a Global name; without a SID the name falls back to the Local namespace, since a
    // Global one would then be shared by all users.
    const std::string sid = "S-1-5-21-11-22-33-1001";
    const struct {
        const char* path;
        bool machineWide;
        bool sessionWide;
        std::optional<std::string> sid;
        std::string expected;
    } cases[] = {
        {"C:\\Program Files\\App\\app.exe", false, true, sid, "Local\\c:_program_files_app_app.exe"},
        {"C:\\Program Files\\App\\app.exe", true, false, sid, "Global\\c:_program_files_app_app.exe"},
        {"C:\\Program Files\\App\\app.exe", true, true, sid, "Global\\c:_program_files_app_app.exe"},
        // The user's SID directly in front of the path, in the machine-wide namespace.
        {"C:\\Program Files\\App\\app.exe", false, false, sid, "Global\\" + sid + "c:_program_files_app_app.exe"},
        {"C:\\Program Files\\App\\app.exe", false, false, std::nullopt, "Local\\c:_program_files_app_app.exe"},
        // Canonical form first: dots resolved, separators normalised, then replaced.
        {"C:\\Apps\\My  Tool\\..\\Tool One\\RUN.EXE", false, true, sid, "Local\\c:_apps_tool_one_run.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(nameFor(c.path, c.machineWide, c.sessionWide, c.sid), c.expected);
    }
}

// Both names lie in the Global namespace, so nothing but the SID keeps two users with the same
// executable from blocking each other.
TEST(InstanceName, TwoUsersGetTwoMachineWideNames) {
    const std::string path = "C:\\Program Files\\App\\app.exe";
    const std::string first = nameFor(path, false, false, std::string("S-1-5-21-1-2-3-1001"));
    const std::string second = nameFor(path, false, false, std::string("S-1-5-21-1-2-3-1002"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("Global\\", 0), 0u);
    EXPECT_EQ(second.rfind("Global\\", 0), 0u);
}

// Under Wine the SID is known in full; elsewhere just its beginning can be checked, the S-1-5
// authority that Windows accounts belong to.
TEST(InstanceName, UserScopeUsesTheProcessUsersSid) {
    const std::optional<std::string> sid = processUserSid();
    ASSERT_TRUE(sid);
    if (runsUnderWine()) {
        EXPECT_EQ(*sid, kWineUserSid);
    } else {
        EXPECT_EQ(sid->rfind("S-1-5-", 0), 0u);
    }
    EXPECT_EQ(nameFor("C:\\App\\app.exe", false, false, sid), "Global\\" + *sid + "c:_app_app.exe");
}

// --- the over-long name ---

std::string deepNamePart(char leaf) {
    // Builds a path of 511 characters: "c:", ten folders of 16 and twenty of 17 with their
    // backslashes, and nine for the file. The leaf stands close to the end, so two such paths
    // differ only in a part that shortening cuts away.
    std::string path = "c:";
    for (int i = 0; i < 30; ++i) path += "\\folder number " + std::to_string(i);
    return namePartOf(path + "\\app" + leaf + ".exe");
}

TEST(InstanceLongName, ShortNamesStayAsTheyAre) {
    const std::string prefix = std::string("Global\\") + kWineUserSid;
    // Prefix and part together fill the limit to the last character, the longest name that needs
    // no shortening.
    const std::string part(kMaxObjectNameLength - prefix.size(), 'a');  // exactly at the limit
    EXPECT_EQ(semaphoreBaseName(prefix, part, 0), prefix + part);
    // With room reserved for the number, the longest unshortened name is shorter by that many
    // digits. The name must leave them free, since the number is appended afterwards.
    const std::string numberedPart(kMaxObjectNameLength - prefix.size() - kInstanceNumberDigits, 'a');
    EXPECT_EQ(semaphoreBaseName(prefix, numberedPart, kInstanceNumberDigits), prefix + numberedPart);
}

TEST(InstanceLongName, OverLongPathEndsInAStableHashWithinTheLimit) {
    const std::string prefix = std::string("Global\\") + kWineUserSid;
    const std::string part = deepNamePart('1');
    ASSERT_GT(prefix.size() + part.size(), kMaxObjectNameLength);
    for (size_t reserved : {size_t(0), kInstanceNumberDigits}) {
        SCOPED_TRACE(reserved);
        const std::string name = semaphoreBaseName(prefix, part, reserved);
        // A shortened name uses all the room there is: with the digits still to come it is exactly
        // as long as the limit.
        EXPECT_EQ(name.size() + reserved, kMaxObjectNameLength);
        const std::string tail = "~" + stableHash(part);
        // Prefix and tail are kept whole and the path gives way between them. The tail takes 17
        // characters, "~" and 16 hex digits, and the hash covers the full part, including what was
        // cut.
        EXPECT_EQ(name, prefix + part.substr(0, name.size() - prefix.size() - tail.size()) + tail);
        EXPECT_EQ(semaphoreBaseName(prefix, part, reserved), name);
        // Executables that differ only behind the cut still get different names.
        EXPECT_NE(semaphoreBaseName(prefix, deepNamePart('2'), reserved), name);
    }
    // FNV-1a 64 of the bytes: fixed across processes and versions.
    EXPECT_EQ(stableHash(""), "cbf29ce484222325");
    // One byte sends the hash through a full round of xor and multiply, which the empty text above
    // does not.
    EXPECT_EQ(stableHash("a"), "af63dc4c8601ec8c");
}

TEST(InstanceLongName, ShortenedNameStillDetectsTheRunningInstance) {
    const std::string prefix = std::string("Global\\") + kWineUserSid;
    // The process id stands at the very end and so falls to the cut. It reaches the shortened name
    // through the hash alone, which is enough to keep parallel runs apart.
    const std::string part = deepNamePart('3') + std::to_string(GetCurrentProcessId());
    // The 8-bit kernel functions refuse the full name outright, so a launcher
    // using it would count every start as the first instance.
    const std::string fullName = prefix + part;
    platform::UniqueHandle refused(CreateSemaphoreA(nullptr, 1, 1, fullName.c_str()));
    // Read at once, before the checks below can make a system call that replaces the error.
    const DWORD refusedError = GetLastError();
    EXPECT_FALSE(refused);
    EXPECT_EQ(refusedError, DWORD(ERROR_FILENAME_EXCED_RANGE));

    const std::string name = semaphoreBaseName(prefix, part, 0);
    const platform::UniqueLocal security = semaphoreSecurity(Scope::User);
    // The first handle stays open until the test ends. Were it closed, the second call would
    // create the semaphore anew and report no earlier instance.
    CreatedSemaphore first = createInstanceSemaphore(name, security.get());
    ASSERT_TRUE(first.handle);
    EXPECT_EQ(first.error, 0u);
    CreatedSemaphore second = createInstanceSemaphore(name, security.get());
    EXPECT_TRUE(second.alreadyExisted());
    // The 8-bit functions accept it too (the Java side receives this name).
    platform::UniqueHandle viaNarrow(CreateSemaphoreA(nullptr, 1, 1, name.c_str()));
    EXPECT_TRUE(viaNarrow);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
}

// --- the access list ---

struct AceSeen {
    std::string sid;
    ACCESS_MASK mask;
};

// Lists the access entries of a descriptor as SID text and mask. If the list cannot be read or is
// null the result is empty, which the caller's check for four entries then reports.
std::vector<AceSeen> allowedAces(PSECURITY_DESCRIPTOR descriptor) {
    std::vector<AceSeen> aces;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return aces;
    EXPECT_TRUE(present);
    EXPECT_NE(dacl, nullptr) << "a null access list lets everyone do anything with the semaphore";
    // EXPECT_NE notes the failure but goes on, so this return keeps the loop from reading through
    // a null pointer.
    if (!dacl) return aces;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The mask and SidStart are read by the layout of an allow entry, so the type has to be
        // that one for the values to mean anything.
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        char* sid = nullptr;
        ConvertSidToStringSidA(&allowed->SidStart, &sid);
        aces.push_back({sid ? sid : "?", allowed->Mask});
        // The SID text was allocated by ConvertSidToStringSidA and belongs to the caller. The line
        // above has copied it; after a failed conversion the pointer is null, which LocalFree
        // accepts.
        LocalFree(sid);
    }
    return aces;
}

// Everyone may synchronize with and query the semaphore, nothing more; SYSTEM,
// the administrators and the owner hold it fully.
void expectSharedAccessList(PSECURITY_DESCRIPTOR descriptor) {
    const std::vector<AceSeen> aces = allowedAces(descriptor);
    ASSERT_EQ(aces.size(), 4u);
    bool everyone = false;
    for (const AceSeen& ace : aces) {
        SCOPED_TRACE(ace.sid);
        if (ace.sid == "S-1-1-0") {
            everyone = true;
            EXPECT_EQ(ace.mask, ACCESS_MASK(SYNCHRONIZE | 0x0001));  // SEMAPHORE_QUERY_STATE
        } else {
            EXPECT_TRUE(ace.sid == "S-1-5-18" || ace.sid == "S-1-5-32-544" || ace.sid == "S-1-3-4");
            // Two spellings of full access: a descriptor not yet used may still say GENERIC_ALL,
            // while the system turns generic rights into the object's own when it stores them with
            // the semaphore.
            EXPECT_TRUE(ace.mask == GENERIC_ALL || ace.mask == SEMAPHORE_ALL_ACCESS) << std::hex << ace.mask;
        }
    }
    EXPECT_TRUE(everyone);
}

TEST(InstanceSecurity, SharedScopesLetOthersSynchronizeOnly) {
    // Session scope gives no descriptor. Passing null on creation makes Windows apply the default
    // security, so no list of our own is expected.
    EXPECT_FALSE(semaphoreSecurity(Scope::Session));  // default security
    for (Scope scope : {Scope::Machine, Scope::User}) {
        const platform::UniqueLocal security = semaphoreSecurity(scope);
        ASSERT_TRUE(security);
        expectSharedAccessList(security.get());
    }
}

// Asks the kernel which rights a handle really holds; no documented Win32 call reports that. The
// structure is 56 bytes long, two fields and twelve reserved ones, and its size is passed along
// with the query.
ACCESS_MASK grantedAccess(HANDLE handle) {
    struct BasicInformation {
        ULONG attributes;
        ACCESS_MASK grantedAccess;
        ULONG reserved[12];
    } information = {};
    using Query = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    ULONG length = 0;
    // All bits set stands for "could not find out". It differs from the mask the caller expects,
    // so a failed query fails the test instead of passing unnoticed.
    if (!query || query(handle, 0, &information, sizeof information, &length) != 0) return ~ACCESS_MASK(0);
    return information.grantedAccess;
}

TEST(InstanceSecurity, CreatedSemaphoreCarriesTheListAndIsOpenedForSynchronizeOnly) {
    const std::string name = uniqueBase("acl");
    const platform::UniqueLocal security = semaphoreSecurity(Scope::Machine);
    CreatedSemaphore first = createInstanceSemaphore(name, security.get());
    ASSERT_TRUE(first.handle);
    EXPECT_FALSE(first.alreadyExisted());
    CreatedSemaphore second = createInstanceSemaphore(name, security.get());
    ASSERT_TRUE(second.handle);
    EXPECT_TRUE(second.alreadyExisted());
    // The launcher's handle holds no right beyond the one the list grants to everyone. Asking for
    // more would make the call fail for a user whom the list allows just to synchronize.
    EXPECT_EQ(grantedAccess(second.handle.get()), ACCESS_MASK(SYNCHRONIZE));

    // What the system stored for the object.
    platform::UniqueHandle readable(OpenSemaphoreW(READ_CONTROL, FALSE, platform::fromFileCodePage(name).c_str()));
    // Reading the stored list takes READ_CONTROL, which the handles above were not opened with,
    // hence this third handle.
    ASSERT_TRUE(readable);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR stored = nullptr;
    ASSERT_EQ(GetSecurityInfo(readable.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &stored),
              DWORD(ERROR_SUCCESS));
    // GetSecurityInfo allocates the descriptor and the caller has to free it. The list lies inside
    // it, so it must live until the check below is done.
    const platform::UniqueLocal owned(stored);
    expectSharedAccessList(stored);
}

// --- numbered mode ---

TEST(InstanceNumbers, TakesTheFirstFreeNumber) {
    const std::string base = uniqueBase("numbers");
    NumberedSemaphore first = takeFirstFreeNumber(base, nullptr);
    EXPECT_EQ(first.name, base + "0");
    EXPECT_FALSE(first.semaphore.alreadyExisted());
    NumberedSemaphore second = takeFirstFreeNumber(base, nullptr);
    EXPECT_EQ(second.name, base + "1");
    // Taking 3 while 2 is still free shows that the search goes up from 0 and stops at the first
    // gap, rather than counting instances or continuing behind the highest number.
    platform::UniqueHandle fourth = occupy(base + "3");  // a gap behind 2 changes nothing
    NumberedSemaphore third = takeFirstFreeNumber(base, nullptr);
    EXPECT_EQ(third.name, base + "2");
    // The first instance ends: its number is free again.
    first.semaphore.handle.reset();
    EXPECT_EQ(takeFirstFreeNumber(base, nullptr).name, base + "0");
}

TEST(InstanceNumbers, KeepsTheLastNumberEvenWhenTaken) {
    const std::string base = uniqueBase("last");
    std::vector<platform::UniqueHandle> taken;
    for (int i = 0; i <= 2; ++i) taken.push_back(occupy(base + std::to_string(i)));
    // The last argument is the highest number to try. With 0 to 2 all taken the search ends at 2
    // and still returns an open handle, marked as having existed, so the caller gets a usable name
    // instead of none.
    NumberedSemaphore last = takeFirstFreeNumber(base, nullptr, 2);
    EXPECT_EQ(last.name, base + "2");
    EXPECT_TRUE(last.semaphore.alreadyExisted());
    EXPECT_TRUE(last.semaphore.handle);
}

TEST(InstanceNumbers, EnforceInNumberedModeTakesTheNextFreeNameOfThisExecutable) {
    test::LogCapture log;
    loadConfigValues({{format::Key::InstanceScopeSession, "1"}});
    const std::string base = "Local\\" + namePartOf(testExeCanonicalPath());
    platform::UniqueHandle zero = occupy(base + "0");
    platform::UniqueHandle one = occupy(base + "1");
    // The name is kept for the whole process, so this holds only before the first
    // enforceSingleInstance; the test relies on having a process of its own.
    EXPECT_FALSE(instanceSemaphoreName());
    enforceSingleInstance(readInstanceInputs());
    ASSERT_TRUE(instanceSemaphoreName());
    EXPECT_EQ(*instanceSemaphoreName(), base + "2");
    // Held for the life of the process.
    EXPECT_TRUE(isTaken(base + "2"));
    EXPECT_TRUE(log.contains("semaphore name " + base + "2, code 0, value "));
    // Numbered mode must not log the lines of single-instance mode, which the next test looks for
    // with the same texts.
    EXPECT_FALSE(log.contains("single instance mode"));
    EXPECT_FALSE(log.contains("user single instance"));
}

// --- single-instance mode, first instance (a second one ends the process:
// the end-to-end tests cover it) ---

TEST(InstanceSingle, FirstInstanceHoldsTheNameAndRecordsItsProcessId) {
    test::LogCapture log;
    loadConfigValues({{format::Key::SingleInstance, "1"}});
    const std::string canonicalPath = testExeCanonicalPath();
    const std::optional<std::string> sid = processUserSid();
    ASSERT_TRUE(sid);
    // The configuration asks for no wider or narrower scope, so the user scope applies: a Global
    // name with the SID in front of the path.
    const std::string name = "Global\\" + *sid + namePartOf(canonicalPath);
    // Clears what an earlier run recorded, so that the id read below can come only from this call.
    deleteRecord(canonicalPath);
    enforceSingleInstance(readInstanceInputs());
    EXPECT_EQ(instanceSemaphoreName(), name);
    EXPECT_TRUE(isTaken(name));
    EXPECT_EQ(readRecordedProcessId(canonicalPath), GetCurrentProcessId());
    EXPECT_TRUE(log.contains("user single instance"));
    EXPECT_FALSE(log.contains("fall back to session single instance"));
    EXPECT_TRUE(log.contains("single instance mode"));
    EXPECT_TRUE(log.contains("semaphore name " + name + ", code 0, value "));
    deleteRecord(canonicalPath);
}

// --- the process id record ---

TEST(InstanceRecord, ReadsWhatWasWrittenAndZeroForMissingOrMisSizedData) {
    // No such file needs to exist, as the path merely names the registry value. The process id in
    // it keeps parallel runs from touching each other's record.
    const std::string path = "c:\\rko-instance-test\\" + std::to_string(GetCurrentProcessId()) + "\\app.exe";
    deleteRecord(path);
    EXPECT_EQ(readRecordedProcessId(path), 0u);
    recordProcessId(path, 4242);
    EXPECT_EQ(readRecordedProcessId(path), 4242u);
    recordProcessId(path, 77);  // the next first instance overwrites it
    EXPECT_EQ(readRecordedProcessId(path), 77u);

    HKEY key = nullptr;
    // Opens without creating: the key must be there by now because recordProcessId has written to
    // it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // Eight bytes instead of four, with a value whose lower half is again 4242. A reader that
    // ignored the size would return 4242, so the expected 0 proves that the size is checked.
    const uint64_t wide = 4242;
    RegSetValueExW(key, platform::fromFileCodePage(path).c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide),
                   sizeof wide);
    RegCloseKey(key);
    EXPECT_EQ(readRecordedProcessId(path), 0u);
    deleteRecord(path);
}

}  // namespace
