// The service's data folder and the grant /install hands the system for it.
#include <gtest/gtest.h>

#include "service/data_folder.h"
#include "support/files.h"

namespace runko::service {
namespace {

TEST(ServiceDataFolder, AccountsOfTheirOwnWriteUnderProgramData) {
    EXPECT_FALSE(usesDataFolder(serviceAccount("")));
    EXPECT_FALSE(usesDataFolder(serviceAccount("LocalSystem")));
    for (const char* account : {"LocalService", "NetworkService", "NT SERVICE\\Orders", "DOMAIN\\orders$", ".\\svc"}) {
        EXPECT_TRUE(usesDataFolder(serviceAccount(account))) << account;
    }
    // The shell's folder, whatever %ProgramData% says in this process.
    SetEnvironmentVariableW(L"ProgramData", L"D:\\Elsewhere");
    EXPECT_EQ(serviceDataFolder(L"Orders"), L"C:\\ProgramData\\Orders");
}

// Modify (read, write, run, delete), added to what the account already has,
// inherited by the files the service creates in the folder.
TEST(ServiceDataFolder, GrantIsModifyForTheAccountsSidInheritedBelow) {
    BYTE sidBytes[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sidBytes;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalServiceSid, nullptr, sidBytes, &sidSize));  // S-1-5-19
    PSID sid = sidBytes;
    const EXPLICIT_ACCESS_W access = modifyAccessFor(sid);
    EXPECT_EQ(access.grfAccessPermissions, DWORD(0x1301BF)) << "the Modify right";
    EXPECT_EQ(access.grfAccessMode, GRANT_ACCESS) << "SET_ACCESS would replace the account's other entries";
    EXPECT_EQ(access.grfInheritance, DWORD(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
    EXPECT_EQ(access.Trustee.TrusteeForm, TRUSTEE_IS_SID);
    EXPECT_EQ(access.Trustee.MultipleTrusteeOperation, NO_MULTIPLE_TRUSTEE);
    EXPECT_EQ(access.Trustee.pMultipleTrustee, nullptr);
    EXPECT_EQ(static_cast<PSID>(access.Trustee.ptstrName), sid);

    // The access list SetNamedSecurityInfoW is handed: one allowed entry
    // with exactly these rights and flags. (Wine derives a folder's list from
    // its Unix permissions, so reading the folder back shows nothing.)
    PACL acl = nullptr;
    EXPLICIT_ACCESS_W entry = access;
    ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(acl->AceCount, 1u);
    void* raw = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, DWORD(0x1301BF));
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), sid));
    LocalFree(acl);

    test::TempFolder folder;
    EXPECT_EQ(grantModifyOnFolder(folder.path(), sid), 0u);
}

}  // namespace
}  // namespace runko::service
