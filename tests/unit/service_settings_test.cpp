// The structures handed to the service manager for the package's service
// settings, checked field by field: Wine's service manager refuses or drops
// several of them, so their exact contents are shown here.
#include "service/service_settings.h"

#include <gtest/gtest.h>

#include "service/account_access.h"
#include "service/logon_right.h"

namespace runko::service {
namespace {

// The other settings keep their defaults, so a test that uses this helper varies the start type
// alone.
StoredServiceSettings withStart(const char* start, int executableKind = 0) {
    StoredServiceSettings stored;
    stored.start = start;
    stored.executableKind = executableKind;
    return stored;
}

TEST(ServiceSettingsStart, PackageVerbAndOlderExecutableKind) {
    struct Case {
        const char* start;
        int executableKind;
        InstallStart verb;
        StartKind expected;
    };
    const Case cases[] = {
        {"", 0, InstallStart::Package, StartKind::Demand},  // as before: on demand
        {"", 4, InstallStart::Package, StartKind::Auto},    // executable kind 4 is start = "auto"
        {"delayed", 0, InstallStart::Package, StartKind::Delayed},
        {"disabled", 4, InstallStart::Package, StartKind::Disabled},
        {"demand", 0, InstallStart::Automatic, StartKind::Auto},  // the verb chooses
        {"delayed", 0, InstallStart::Automatic, StartKind::Delayed},
        {"delayed", 0, InstallStart::OnDemand, StartKind::Demand},
        {"Auto", 0, InstallStart::Package, StartKind::Demand},  // an unknown text counts as absent
    };
    for (const Case& c : cases) {
        // The verb is looked at first: OnDemand overrides the package, and Automatic does too,
        // except that "delayed" stays, being a form of automatic start. Under Package the text
        // decides, so "disabled" beats executable kind 4. The kind matters when the text is empty.
        EXPECT_EQ(installStartKind(withStart(c.start, c.executableKind), c.verb), c.expected)
            << c.start << " kind " << c.executableKind << " verb " << int(c.verb);
    }
}

TEST(ServiceSettingsStart, DelayedIsAutomaticWithTheDelayedFlag) {
    ServiceConfiguration delayed(withStart("delayed"), InstallStart::Package);
    // Windows has no start type of its own for a delayed start. It is automatic start plus a
    // separate flag, so both halves are checked.
    EXPECT_EQ(delayed.startType(), DWORD(SERVICE_AUTO_START));
    EXPECT_TRUE(delayed.setsDelayedStart());
    EXPECT_EQ(delayed.delayedStartInfo().fDelayedAutostart, TRUE);

    ServiceConfiguration automatic(withStart("auto"), InstallStart::Package);
    EXPECT_EQ(automatic.startType(), DWORD(SERVICE_AUTO_START));
    EXPECT_FALSE(automatic.setsDelayedStart());
    EXPECT_TRUE(automatic.clearsDelayedStart()) << "an update in place drops an earlier delayed start";
    EXPECT_EQ(automatic.delayedStartInfo().fDelayedAutostart, FALSE);
    // Setting and clearing exclude each other: a delayed configuration sets the flag and therefore
    // has nothing to clear.
    EXPECT_FALSE(delayed.clearsDelayedStart());
    // Without a configured start type nothing about the flag is changed.
    EXPECT_FALSE(ServiceConfiguration(withStart("", 4), InstallStart::Package).clearsDelayedStart());

    EXPECT_EQ(ServiceConfiguration(withStart("disabled"), InstallStart::Package).startType(), DWORD(SERVICE_DISABLED));
    EXPECT_EQ(ServiceConfiguration(withStart(""), InstallStart::Package).startType(), DWORD(SERVICE_DEMAND_START));
}

TEST(ServiceSettingsRecovery, FailureActionsHoldTheActionsInMillisecondsAndTheResetPeriod) {
    StoredServiceSettings stored;
    stored.recoveryGiven = true;
    stored.recoveryActions = "restart/60;reboot/120;none/0";
    stored.resetAfter = "3600";
    stored.rebootMessage = "Orders failed; restarting";
    ServiceConfiguration configuration(stored, InstallStart::Package);

    ASSERT_TRUE(configuration.setsFailureActions());
    EXPECT_TRUE(configuration.rebootsOnFailure());
    const SERVICE_FAILURE_ACTIONSW info = configuration.failureActionsInfo();
    EXPECT_EQ(info.dwResetPeriod, 3600u);
    ASSERT_NE(info.lpRebootMsg, nullptr);
    EXPECT_EQ(std::wstring(info.lpRebootMsg), L"Orders failed; restarting");
    ASSERT_NE(info.lpCommand, nullptr) << "a null command would keep an earlier one";
    EXPECT_EQ(std::wstring(info.lpCommand), L"") << "no command is run on a failure";
    ASSERT_EQ(info.cActions, 3u);
    EXPECT_EQ(info.lpsaActions, configuration.actions().data());
    EXPECT_EQ(info.lpsaActions[0].Type, SC_ACTION_RESTART);
    EXPECT_EQ(info.lpsaActions[0].Delay, 60000u);
    EXPECT_EQ(info.lpsaActions[1].Type, SC_ACTION_REBOOT);
    EXPECT_EQ(info.lpsaActions[1].Delay, 120000u);
    EXPECT_EQ(info.lpsaActions[2].Type, SC_ACTION_NONE);
    EXPECT_EQ(info.lpsaActions[2].Delay, 0u);
    EXPECT_EQ(configuration.failureActionsFlag().fFailureActionsOnNonCrashFailures, TRUE);
}

TEST(ServiceSettingsRecovery, DefaultsAndStoredFormsThatAreRefused) {
    StoredServiceSettings stored;
    stored.recoveryGiven = true;
    stored.recoveryActions = "restart/5";
    ServiceConfiguration configuration(stored, InstallStart::Package);
    const SERVICE_FAILURE_ACTIONSW info = configuration.failureActionsInfo();
    EXPECT_EQ(info.dwResetPeriod, kDefaultResetSeconds);
    ASSERT_NE(info.lpRebootMsg, nullptr) << "a null message would keep an earlier one";
    EXPECT_EQ(std::wstring(info.lpRebootMsg), L"") << "an empty message deletes it";
    EXPECT_FALSE(configuration.rebootsOnFailure());

    // No [service.recovery]: nothing is set.
    EXPECT_FALSE(ServiceConfiguration(StoredServiceSettings{}, InstallStart::Package).setsFailureActions());
    // An empty list is given: it clears the actions of an earlier install.
    stored.recoveryActions = "";
    ServiceConfiguration cleared(stored, InstallStart::Package);
    EXPECT_TRUE(cleared.setsFailureActions());
    EXPECT_EQ(cleared.failureActionsInfo().cActions, 0u);
    // With a null list the service manager ignores the count and keeps the old actions.
    EXPECT_NE(cleared.failureActionsInfo().lpsaActions, nullptr);

    std::vector<SC_ACTION> actions;
    for (const char* bad :
         {"restart", "restart/x", "run/5", "restart/5;", "none/0;none/0;none/0;none/0", "restart/2147484"}) {
        EXPECT_FALSE(parseRecoveryActions(bad, actions)) << bad;
        stored.recoveryActions = bad;
        EXPECT_FALSE(ServiceConfiguration(stored, InstallStart::Package).setsFailureActions()) << bad;
    }
}

// What an update in place hands over when the package has no recovery any more.
TEST(ServiceSettingsRecovery, ClearingDeletesActionsMessageAndCommand) {
    const SERVICE_FAILURE_ACTIONSW info = clearedFailureActionsInfo();
    EXPECT_EQ(info.cActions, 0u);
    ASSERT_NE(info.lpsaActions, nullptr) << "a null list is ignored, not a deletion";
    ASSERT_NE(info.lpRebootMsg, nullptr);
    EXPECT_EQ(std::wstring(info.lpRebootMsg), L"");
    ASSERT_NE(info.lpCommand, nullptr);
    EXPECT_EQ(std::wstring(info.lpCommand), L"");
}

TEST(ServiceSettingsAccount, NamesAsTheServiceManagerTakesThem) {
    struct Case {
        const char* configured;
        bool configuredAccount;
        bool needsPassword;
        const wchar_t* name;
        const wchar_t* sid;
    };
    const Case cases[] = {
        {"", false, false, L"", L""},
        {"LocalSystem", false, false, L"", L""},
        {"LocalService", true, false, L"NT AUTHORITY\\LocalService", L"S-1-5-19"},
        {"NetworkService", true, false, L"NT AUTHORITY\\NetworkService", L"S-1-5-20"},
        {"NT SERVICE\\Orders", true, false, L"NT SERVICE\\Orders", L""},
        {"virtual", true, false, L"NT SERVICE\\Orders", L""},
        {"CORP\\orders$", true, false, L"CORP\\orders$", L""},
        {".\\svc-orders", true, true, L".\\svc-orders", L""},
        {"CORP\\orders", true, true, L"CORP\\orders", L""},
        {"orders@corp.example", true, true, L"orders@corp.example", L""},
    };
    for (const Case& c : cases) {
        const ServiceAccount account = serviceAccount(c.configured, L"Orders");
        EXPECT_EQ(account.configured, c.configuredAccount) << c.configured;
        EXPECT_EQ(account.isSystem, !c.configuredAccount) << c.configured;
        EXPECT_EQ(account.needsPassword, c.needsPassword) << c.configured;
        EXPECT_EQ(account.name, c.name) << c.configured;
        EXPECT_EQ(account.sid, c.sid) << c.configured;
    }
}

// The service manager takes null for a virtual or managed account (it keeps
// their passwords), an empty text for a built-in one and null for "unchanged".
TEST(ServiceSettingsAccount, PasswordArgumentIsNullForAccountsWithoutOne) {
    const std::wstring typed = L"s3cret";
    struct Case {
        const char* configured;
        bool updating;
        const wchar_t* expected;  // nullptr: null is passed
    };
    const Case cases[] = {
        {"", false, nullptr},
        {"", true, L""},
        {"LocalService", false, L""},
        {"NetworkService", true, L""},
        {"virtual", false, nullptr},
        {"NT SERVICE\\Orders", true, nullptr},
        {"CORP\\orders$", false, nullptr},
        {"orders$@corp.example", true, nullptr},
        {"CORP\\orders", false, L"s3cret"},
    };
    for (const Case& c : cases) {
        const wchar_t* passed = accountPasswordArgument(serviceAccount(c.configured, L"Orders"), typed, c.updating);
        if (!c.expected) {
            EXPECT_EQ(passed, nullptr) << c.configured << " " << c.updating;
        } else {
            ASSERT_NE(passed, nullptr) << c.configured;
            EXPECT_STREQ(passed, c.expected) << c.configured;
        }
    }
    EXPECT_EQ(accountPasswordArgument(serviceAccount("CORP\\orders"), typed, false), typed.c_str());
}

namespace {

// What the grant handed to the local security authority.
struct LsaRecord {
    std::wstring system = L"(unset)";
    ULONG attributesLength = 99;
    ACCESS_MASK access = 0;
    PSID sid = nullptr;
    std::vector<std::wstring> rights;
    std::vector<std::pair<USHORT, USHORT>> lengths;
    int closed = 0;
    NTSTATUS openStatus = 0, addStatus = 0;
};
LsaRecord* lsaRecord = nullptr;
LSA_HANDLE const kPolicy = reinterpret_cast<LSA_HANDLE>(0x1234);

NTSTATUS NTAPI fakeOpen(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes, ACCESS_MASK access,
                        PLSA_HANDLE policy) {
    lsaRecord->system = system ? std::wstring(system->Buffer, system->Length / 2) : L"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(attributes);
    lsaRecord->attributesLength = 0;
    for (size_t i = 0; i < sizeof *attributes; ++i) lsaRecord->attributesLength |= bytes[i];
    lsaRecord->access = access;
    *policy = lsaRecord->openStatus == 0 ? kPolicy : nullptr;
    return lsaRecord->openStatus;
}
NTSTATUS NTAPI fakeAdd(LSA_HANDLE policy, PSID sid, PLSA_UNICODE_STRING rights, ULONG count) {
    EXPECT_EQ(policy, kPolicy);
    lsaRecord->sid = sid;
    for (ULONG i = 0; i < count; ++i) {
        lsaRecord->rights.push_back(std::wstring(rights[i].Buffer, rights[i].Length / sizeof(wchar_t)));
        lsaRecord->lengths.push_back({rights[i].Length, rights[i].MaximumLength});
    }
    return lsaRecord->addStatus;
}
NTSTATUS NTAPI fakeClose(LSA_HANDLE policy) {
    EXPECT_EQ(policy, kPolicy);
    ++lsaRecord->closed;
    return 0;
}
ULONG NTAPI fakeWinError(NTSTATUS status) { return status == NTSTATUS(0xC0000022) ? ERROR_ACCESS_DENIED : 317; }

}  // namespace

TEST(ServiceSettingsAccount, LogonRightIsGrantedToTheAccountsSid) {
    const LsaCalls fake{fakeOpen, fakeAdd, fakeClose, fakeWinError};
    BYTE sid[SECURITY_MAX_SID_SIZE] = {1};
    LsaRecord granted;
    lsaRecord = &granted;
    EXPECT_EQ(grantLogonRight(sid, fake), 0u);
    EXPECT_EQ(granted.system, L"");  // this computer
    EXPECT_EQ(granted.attributesLength, 0u);
    EXPECT_EQ(granted.access, ACCESS_MASK(POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT));
    EXPECT_EQ(granted.sid, PSID(sid));
    EXPECT_EQ(granted.rights, std::vector<std::wstring>{L"SeServiceLogonRight"});
    EXPECT_EQ(granted.lengths, (std::vector<std::pair<USHORT, USHORT>>{{38, 40}}));
    EXPECT_EQ(granted.closed, 1);

    LsaRecord refused;
    refused.addStatus = NTSTATUS(0xC0000022);
    lsaRecord = &refused;
    EXPECT_EQ(grantLogonRight(sid, fake), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(refused.closed, 1);
    LsaRecord notOpened;
    notOpened.openStatus = NTSTATUS(0xC0000022);
    lsaRecord = &notOpened;
    EXPECT_EQ(grantLogonRight(sid, fake), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(notOpened.rights.empty());
    EXPECT_EQ(notOpened.closed, 0);
    lsaRecord = nullptr;

    const std::string failure = logonRightFailure(L"CORP\\orders", ERROR_ACCESS_DENIED);
    EXPECT_NE(failure.find("SeServiceLogonRight"), std::string::npos) << failure;
    EXPECT_NE(failure.find("error 5"), std::string::npos) << failure;
    for (const char* configured : {"CORP\\orders", ".\\svc", "CORP\\orders$"}) {
        EXPECT_TRUE(needsLogonRight(serviceAccount(configured))) << configured;
    }
    for (const char* configured : {"", "LocalService", "NetworkService", "virtual", "NT SERVICE\\Orders"}) {
        EXPECT_FALSE(needsLogonRight(serviceAccount(configured, L"Orders"))) << configured;
    }
}

TEST(ServiceSettingsDisplayName, IsWidenedByteByByte) {
    StoredServiceSettings stored;
    // The byte 0xE4 becomes the character U+00E4 with the same value, with no code page involved.
    // It has to be widened as unsigned: where char is signed, a plain conversion would give
    // 0xFFE4.
    stored.displayName = "Orders \xE4";
    EXPECT_EQ(ServiceConfiguration(stored, InstallStart::Package).displayName(), L"Orders \u00E4");
    EXPECT_EQ(ServiceConfiguration(StoredServiceSettings{}, InstallStart::Package).displayName(), L"");
}

TEST(AccountAccess, EntriesAreEvaluatedInOrderForTheAccountsSids) {
    // Besides its own SID the account holds those of its groups. The cases below rely on Everyone
    // (S-1-1-0) and Users (S-1-5-32-545), and on its not being in Administrators (S-1-5-32-544).
    const std::vector<std::wstring> localService = serviceAccountSids(L"NT AUTHORITY\\LocalService", L"S-1-5-19");
    const ACCESS_MASK read = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;
    struct Case {
        const char* what;
        std::vector<AccessEntry> entries;
        ACCESS_MASK granted;
    };
    // An entry is written as allow or deny, rights, SID and, optionally, inherit-only.
    const Case cases[] = {
        {"others only", {{true, FILE_ALL_ACCESS, L"S-1-5-18"}, {true, FILE_ALL_ACCESS, L"S-1-5-32-544"}}, 0},
        {"Everyone may read (Wine's default)", {{true, 0x1200a9, L"S-1-1-0"}}, 0x1200a9},
        {"the account itself", {{true, FILE_GENERIC_WRITE, L"S-1-5-19"}}, FILE_GENERIC_WRITE},
        {"generic rights are mapped", {{true, GENERIC_READ, L"S-1-5-32-545"}}, FILE_GENERIC_READ},
        {"a denial first wins",
         {{false, FILE_LIST_DIRECTORY, L"S-1-1-0"}, {true, read, L"S-1-5-19"}},
         read & ~FILE_LIST_DIRECTORY},
        {"a grant first wins", {{true, read, L"S-1-5-19"}, {false, FILE_LIST_DIRECTORY, L"S-1-1-0"}}, read},
        {"inherit-only entries do not apply", {{true, read, L"S-1-5-19", true}}, 0},
    };
    // Each right is settled by the first matching entry that mentions it. The same grant and
    // denial therefore give different results in the two orders: denied first, listing is lost
    // while attributes and traversal are still granted; granted first, the later denial changes
    // nothing.
    for (const Case& c : cases) EXPECT_EQ(grantedAccess(c.entries, localService), c.granted) << c.what;

    // A virtual account is in ALL SERVICES too; a named one only in the common groups.
    const std::vector<AccessEntry> allServices = {{true, read, L"S-1-5-80-0"}};
    // The SID passed here is empty, so membership in ALL SERVICES has to come from the "NT
    // SERVICE\" name.
    EXPECT_EQ(grantedAccess(allServices, serviceAccountSids(L"NT SERVICE\\Orders", L"")), read);
    EXPECT_EQ(grantedAccess(allServices, serviceAccountSids(L".\\orders", L"S-1-5-21-1-2-3-1001")), 0u);
}

}  // namespace
}  // namespace runko::service
