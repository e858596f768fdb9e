// The removal of private directories whose owner is gone, on Wine's real file
// system: which markers count, which directories are ours, and that nothing a
// link or a stranger's folder leads to is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/private_dir_owner.h"
#include "env/tempdir_search.h"
#include "env_scratch.h"
#include "support/files.h"

namespace runko::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The owner identity of a process that has ended: one this test started and
// waited for.
env::PrivateDirOwner endedProcess() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        ADD_FAILURE() << "cmd.exe did not start: " << GetLastError();
        return {};
    }
    WaitForSingleObject(info.hProcess, 10000);
    const std::optional<env::PrivateDirOwner> owner = env::processOwner(info.hProcess);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_TRUE(owner);
    return owner.value_or(env::PrivateDirOwner{});
}

// A private directory as the launcher makes one: with its access list.
bool makePrivateDirectory(const std::wstring& path) {
    DWORD error = 0;
    const platform::UniqueLocal descriptor = env::privateDirSecurityDescriptor(error);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    return descriptor && CreateDirectoryW(path.c_str(), &attributes);
}

class PrivateDirSweep : public ::testing::Test {
protected:
    ScratchDir scratch;
    const env::PrivateDirOwner gone = endedProcess();
    const env::PrivateDirOwner self = env::currentProcessOwner();

    // A reserved file with a marker text and, beside it, a private directory
    // of ours holding a file and a folder with a file.
    std::wstring lay(const std::wstring& reserved, const std::string& marker) {
        EXPECT_TRUE(writeTextFile(scratch / reserved, marker));
        const std::wstring dir = scratch / (reserved + L"_dir1700000000");
        EXPECT_TRUE(makePrivateDirectory(dir));
        EXPECT_TRUE(writeTextFile(dir + L"\\app.jar", "x"));
        EXPECT_TRUE(CreateDirectoryW((dir + L"\\lib").c_str(), nullptr));
        EXPECT_TRUE(writeTextFile(dir + L"\\lib\\dep.jar", "x"));
        return dir;
    }
    // A folder outside with files that must stay.
    std::wstring precious() {
        const std::wstring outside = scratch.makeDirectory(L"outside");
        scratch.makeDirectory(L"outside\\sub");
        EXPECT_TRUE(writeTextFile(outside + L"\\keep.txt", "precious"));
        EXPECT_TRUE(writeTextFile(outside + L"\\sub\\deep.txt", "precious"));
        return outside;
    }
    void expectUntouched(const std::wstring& outside) {
        EXPECT_TRUE(pathExists(outside + L"\\keep.txt"));
        EXPECT_TRUE(pathExists(outside + L"\\sub\\deep.txt"));
    }
};

TEST_F(PrivateDirSweep, RemovesOnlyTheDirectoriesOfProcessesThatAreGone) {
    const std::wstring ended = lay(L"rkoA1.tmp", env::ownerMarkerText(gone));
    const std::wstring alive = lay(L"rkoB2.tmp", env::ownerMarkerText(self));
    const std::wstring reusedId = lay(L"rkoC3.tmp", env::ownerMarkerText({self.processId, self.creationTime + 1}));
    const std::wstring unmarked = lay(L"rkoD4.tmp", "");
    const std::wstring foreign = lay(L"rkoE5.tmp", "not ours");
    ASSERT_TRUE(SetFileAttributesW((ended + L"\\app.jar").c_str(), FILE_ATTRIBUTE_READONLY));

    const env::SweepReport report = env::removeOrphanedPrivateDirsIn(scratch.path());
    EXPECT_FALSE(pathExists(ended)) << "its owner ended; a read-only file in it goes too";
    EXPECT_FALSE(pathExists(scratch / L"rkoA1.tmp")) << "with its reserved file";
    EXPECT_TRUE(pathExists(alive + L"\\lib\\dep.jar")) << "its owner runs";
    EXPECT_TRUE(pathExists(scratch / L"rkoB2.tmp"));
    EXPECT_FALSE(pathExists(reusedId)) << "the id belongs to another process now";
    EXPECT_TRUE(pathExists(unmarked)) << "no marker: never touched";
    EXPECT_TRUE(pathExists(foreign));
    EXPECT_THAT(report.removed,
                ElementsAre(scratch / L"rkoA1.tmp_dir1700000000", scratch / L"rkoC3.tmp_dir1700000000"));
    EXPECT_THAT(report.left, IsEmpty());
    EXPECT_TRUE(env::ownerIsAlive(self));
}

// A forged marker naming a process that is gone, beside a "private
// directory" that is a link to a folder elsewhere, or a folder someone else
// made (Wine gives it an access list that lets everyone read; it cannot give
// it another owner): nothing there is touched, and the report says why.
TEST_F(PrivateDirSweep, LeavesLinksAndFoldersThatAreNotOursAndWhatTheyHold) {
    const std::wstring outside = precious();
    ASSERT_TRUE(writeTextFile(scratch / L"rkoX.tmp", "runko-owner 99999 1"));
    ASSERT_TRUE(makeUnixSymlink(outside, scratch / L"rkoX.tmp_dirY"));
    ASSERT_TRUE(writeTextFile(scratch / L"rkoZ.tmp", env::ownerMarkerText(gone)));
    const std::wstring strangers = scratch.makeDirectory(L"rkoZ.tmp_dir1");
    ASSERT_TRUE(writeTextFile(strangers + L"\\theirs.txt", "theirs"));

    const env::SweepReport report = env::removeOrphanedPrivateDirsIn(scratch.path());
    expectUntouched(outside);
    EXPECT_TRUE(pathExists(strangers + L"\\theirs.txt"));
    EXPECT_TRUE(pathExists(scratch / L"rkoX.tmp")) << "a marker beside what was left stays";
    EXPECT_TRUE(pathExists(scratch / L"rkoZ.tmp"));
    EXPECT_THAT(report.removed, IsEmpty());
    ASSERT_EQ(report.left.size(), 2u);
    EXPECT_EQ(report.left[0], scratch / L"rkoX.tmp_dirY: it is a link");
    EXPECT_THAT(report.left[1], HasSubstr(L"rkoZ.tmp_dir1: its access list grants access to WD"));
    removeUnixPath(scratch / L"rkoX.tmp_dirY");
}

// A link inside a directory of ours goes as a link where the system can do
// that (Windows); where removing it would reach its target (Wine), it stays
// with the directory around it. Either way the target keeps its files.
TEST_F(PrivateDirSweep, ALinkInsideOurDirectoryNeverLeadsTheRemovalOutside) {
    const std::wstring outside = precious();
    const std::wstring dir = lay(L"rkoL1.tmp", env::ownerMarkerText(gone));
    ASSERT_TRUE(makeUnixSymlink(outside, dir + L"\\linked"));
    ASSERT_TRUE(makeUnixSymlink(outside + L"\\keep.txt", dir + L"\\lib\\linked.txt"));

    const env::SweepReport report = env::removeOrphanedPrivateDirsIn(scratch.path());
    expectUntouched(outside);
    EXPECT_FALSE(pathExists(dir + L"\\app.jar")) << "what is ours in it goes";
    if (pathExists(dir)) {
        EXPECT_THAT(report.left, ElementsAre(dir + L": not everything in it could be removed"));
        removeUnixPath(dir);
    } else {
        EXPECT_THAT(report.removed, ElementsAre(dir));
    }
}

// The service process removes its ended child's directories by the child's
// identity, and only those.
TEST_F(PrivateDirSweep, RemovesTheDirectoriesOfOneEndedProcessOnly) {
    const env::PrivateDirOwner other = endedProcess();
    const std::wstring child = lay(L"rkoC1.tmp", env::ownerMarkerText(gone));
    const std::wstring another = lay(L"rkoO1.tmp", env::ownerMarkerText(other));
    const std::wstring running = lay(L"rkoS1.tmp", env::ownerMarkerText(self));

    EXPECT_THAT(env::removePrivateDirsOfIn(scratch.path(), gone).removed, ElementsAre(child));
    EXPECT_FALSE(pathExists(scratch / L"rkoC1.tmp"));
    EXPECT_TRUE(pathExists(another + L"\\app.jar"));
    EXPECT_THAT(env::removePrivateDirsOfIn(scratch.path(), self).removed, IsEmpty()) << "it still runs";
    EXPECT_TRUE(pathExists(running + L"\\app.jar"));
}

}  // namespace
}  // namespace runko::test
