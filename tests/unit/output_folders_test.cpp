// What /install finds in the folders of the output and error files, and the
// grant it writes there, read back from the file system.
#include "service/output_folders.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>

#include "service/data_folder.h"
#include "support/files.h"

namespace runko::service {
namespace {

struct Sid {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
    explicit Sid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof bytes;
        EXPECT_TRUE(CreateWellKnownSid(type, nullptr, bytes, &size));
    }
    PSID get() { return bytes; }
};

// The entries of an access list that name `sid`, as (type, flags, mask).
std::vector<std::tuple<int, int, DWORD>> entriesOf(PACL dacl, PSID sid) {
    std::vector<std::tuple<int, int, DWORD>> found;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        if (EqualSid(const_cast<DWORD*>(&ace->SidStart), sid))
            found.emplace_back(ace->Header.AceType, ace->Header.AceFlags, ace->Mask);
    }
    return found;
}

// The list of a folder below Program Files: what it inherits, and nothing
// for the service's account.
struct InheritedList {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    InheritedList() {
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)", SDDL_REVISION_1, &descriptor,
            nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    }
    ~InheritedList() { LocalFree(descriptor); }
};

// The list SetSecurityInfo is handed keeps what the folder inherits and adds
// one entry of the account's own, which files below inherit. A folder that
// holds it already is left alone (holdsModifyGrant): Wine's SetEntriesInAclW
// adds a second entry where Windows merges them. (Wine derives a folder's list from its Unix
// permissions and keeps nothing it is handed, so the folder cannot show it.)
TEST(OutputFolders, TheGrantIsMergedOnceIntoWhatTheFolderInherits) {
    Sid localService(WinLocalServiceSid), networkService(WinNetworkServiceSid);
    const InheritedList inherited;
    EXPECT_FALSE(holdsModifyGrant(inherited.dacl, localService.get()));
    platform::UniqueLocal once;
    ASSERT_EQ(withModifyGrant(inherited.dacl, localService.get(), once), 0u);
    const auto dacl = static_cast<PACL>(once.get());
    EXPECT_EQ(dacl->AceCount, 4u);
    const std::tuple<int, int, DWORD> modify{ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                             0x1301BF};
    EXPECT_EQ(entriesOf(dacl, localService.get()), (std::vector<std::tuple<int, int, DWORD>>{modify}));
    EXPECT_TRUE(holdsModifyGrant(dacl, localService.get()));
    EXPECT_FALSE(holdsModifyGrant(dacl, networkService.get()));
    Sid system(WinLocalSystemSid);
    EXPECT_EQ(
        entriesOf(dacl, system.get()),
        (std::vector<std::tuple<int, int, DWORD>>{
            {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE, FILE_ALL_ACCESS}}));
}

TEST(OutputFolders, AFolderIsGrantedOnItselfNeverThroughALink) {
    test::TempFolder root;
    Sid localService(WinLocalServiceSid);
    EXPECT_EQ(grantModifyOnFolder(root.subfolder(L"logs"), localService.get()), 0u);
    const std::wstring link = root.file(L"linked");
    ASSERT_TRUE(test::makeUnixSymlink(root.subfolder(L"elsewhere"), link));
    EXPECT_EQ(grantModifyOnFolder(link, localService.get()), DWORD(ERROR_DIRECTORY));
    EXPECT_NE(grantModifyOnFolder(root.file(L"missing"), localService.get()), 0u);
}

TEST(OutputFolders, HoldsModifyGrantWantsTheWholeRightInheritedBelow) {
    Sid localService(WinLocalServiceSid);
    struct Entry {
        DWORD mask;
        DWORD inheritance;
        bool holds;
    } entries[] = {
        {0x1301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT, true},
        {FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT, true},
        {FILE_GENERIC_READ | FILE_GENERIC_WRITE, SUB_CONTAINERS_AND_OBJECTS_INHERIT, false},
        {0x1301BF, NO_INHERITANCE, false},
        {0x1301BF, SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY_ACE, false},
    };
    for (const Entry& e : entries) {
        EXPLICIT_ACCESS_W access = modifyAccessFor(localService.get());
        access.grfAccessPermissions = e.mask;
        access.grfInheritance = e.inheritance;
        PACL acl = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &acl), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(holdsModifyGrant(acl, localService.get()), e.holds) << std::hex << e.mask << " " << e.inheritance;
        LocalFree(acl);
    }
    EXPECT_FALSE(holdsModifyGrant(nullptr, localService.get()));
}

TEST(OutputFolders, ContentsNameTheCodeTheLinksAndTheFilesWithOtherNames) {
    test::TempFolder root;
    const std::wstring folder = root.subfolder(L"out");
    root.subfolder(L"out\\lib");
    ASSERT_TRUE(test::writeTextFile(folder + L"\\lib\\x.dll", "MZ"));
    ASSERT_TRUE(test::writeTextFile(folder + L"\\old.log", "old"));
    const FolderContents contents = folderContents(folder);
    EXPECT_EQ(contents.code, L"lib\\x.dll");
    EXPECT_EQ(contents.link, L"");
    EXPECT_TRUE(contents.complete);
    EXPECT_EQ(folderContents(root.file(L"not-yet\\logs")).code, L"") << "a folder still to be made";

    // A second name of a file elsewhere: propagating a grant to it would
    // change the other file's list too.
    const std::wstring system = root.file(L"system.dat");
    ASSERT_TRUE(test::writeTextFile(system, "system"));
    ASSERT_TRUE(CreateHardLinkW((folder + L"\\lib\\held.log").c_str(), system.c_str(), nullptr));
    EXPECT_EQ(folderContents(folder).link, folder + L"\\lib\\held.log");

    // A link below the folder, and one on its path.
    const std::wstring clean = root.subfolder(L"clean");
    ASSERT_TRUE(test::makeUnixSymlink(root.subfolder(L"target"), clean + L"\\inside"));
    EXPECT_EQ(folderContents(clean).link, clean + L"\\inside");
    EXPECT_EQ(folderContents(clean + L"\\inside\\logs").link, clean + L"\\inside");
}

}  // namespace
}  // namespace runko::service
