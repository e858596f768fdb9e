// The private directory rules without system calls: the owner marker, the
// names that belong together, and which directories a sweep may remove. Built
// for Windows and natively with the sanitizers (host.pure).
#include "env/private_dir_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runko::env::PrivateDirOwner;

// Copies each wide character into a char, which keeps only ASCII intact. That is enough here, as
// the result goes into trace and failure messages and is not compared.
std::string narrowForTrace(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The marker ties a directory to a process id and its creation time. Reading is as strict as
// writing: only the exact text the writer produces is accepted, so a stray file is not taken for a
// marker.
TEST(PrivateDirOwner, MarkerRoundTripsAndRefusesAnythingElse) {
    const PrivateDirOwner owner{1234, 133000000000000000ull};
    EXPECT_EQ(runko::env::ownerMarkerText(owner), "runko-owner 1234 133000000000000000");
    std::optional<PrivateDirOwner> back = runko::env::parseOwnerMarker(runko::env::ownerMarkerText(owner));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == owner);
    // Both numbers at the top of their ranges, 2^32 - 1 for the id and 2^64 - 1 for the time, must
    // still be read.
    EXPECT_TRUE(runko::env::parseOwnerMarker("runko-owner 4294967295 18446744073709551615"));
    // Missing or non-numeric parts, a foreign first word, a doubled or trailing space and a line
    // feed are all refused. So are numbers that overflow: 99999999999 does not fit 32 bits, and
    // the 21-digit time does not fit 64.
    for (const char* bad :
         {"", "runko-owner", "runko-owner 12", "runko-owner 12 x", "runko-owner 12 3 ", "runko-owner 99999999999 1",
          "other 1 2", "runko-owner  1 2", "runko-owner 1 2\n", "runko-owner 1 123456789012345678901"}) {
        EXPECT_FALSE(runko::env::parseOwnerMarker(bad)) << bad;
    }
}

TEST(PrivateDirNames, ReservedFilesAndTheirDirectoriesGoTogetherWithoutCase) {
    using runko::env::isPrivateDirNameOf;
    using runko::env::isReservedFileName;
    EXPECT_TRUE(isReservedFileName(L"rkoA1B2.tmp"));
    EXPECT_TRUE(isReservedFileName(L"RKO1.TMP"));
    // At least one character must stand between the prefix and the extension, and nothing may
    // surround the name. A directory name such as rko1.tmp_dir5 is therefore not mistaken for a
    // reserved file.
    for (const wchar_t* other : {L"rko.tmp", L"rkotmp", L"xrko1.tmp", L"rko1.tmp_dir5", L"rko1.tmpx", L""}) {
        EXPECT_FALSE(isReservedFileName(other)) << narrowForTrace(other);
    }
    // A directory belongs to a file when its name is the whole file name, then _dir and a suffix,
    // compared without case.
    EXPECT_TRUE(isPrivateDirNameOf(L"rkoA1.tmp", L"rkoA1.tmp_dir1700000000"));
    EXPECT_TRUE(isPrivateDirNameOf(L"rkoA1.tmp", L"RKOa1.TMP_DIRx"));
    // The last two names belong to other reserved files, rkoA12.tmp and rkoA.tmp. Matching on a
    // shared beginning would pair a directory with the wrong marker.
    for (const wchar_t* other :
         {L"rkoA1.tmp", L"rkoA1.tmp_di", L"rkoA1.tmpdir1", L"rkoA12.tmp_dir1", L"rkoA.tmp_dir1"}) {
        EXPECT_FALSE(isPrivateDirNameOf(L"rkoA1.tmp", other)) << narrowForTrace(other);
    }
}

// Only a directory this account owns, with an access list of ours, may go.
// The lists as Windows keeps the one we create, as Wine keeps it (no
// administrators, owner rights as the user, not protected), and as others
// would make them.
TEST(PrivateDirSweepDecision, RemovesOnlyOwnDirectoriesWithOurAccessList) {
    // The two user SIDs differ only in their last number, 1001 and 1002, so only a comparison of
    // the whole SID tells them apart.
    const std::wstring system = L"S-1-5-18";
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    const std::wstring other = L"S-1-5-21-1-2-3-1002";
    const std::vector<std::wstring> asSystem = {system, L"S-1-5-32-544"};  // user and default owner
    // For an ordinary user the account and its default owner are the same SID; the repeated entry
    // must do no harm.
    const std::vector<std::wstring> asUser = {user, user};
    struct Case {
        const wchar_t* what;
        std::wstring owner;
        std::wstring dacl;
        // The SIDs that count as this account, both for the owner and for the entries of the list.
        std::vector<std::wstring> ours;
        bool remove;
        const wchar_t* reason;  // part of the reason
    };
    // The list in SDDL: protected from inheritance, with full access for the administrators, the
    // owner and the local system, passed on to files and folders below.
    const std::wstring ours = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)";
    // Anything not recognized is refused. Missing protection alone is accepted, as in the Wine
    // row, but entries flagged ID were inherited and are not. NO_ACCESS_CONTROL and the empty D:P
    // are opposites, open to all and open to nobody, yet both are refused, each with its own
    // reason. With no SIDs of ours known, even a directory of the system stays.
    const Case cases[] = {
        {L"ours on Windows, as the local system", system, ours, asSystem, true, L""},
        {L"ours, protected and marked auto-inherited", system, L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)",
         asSystem, true, L""},
        {L"owned by the administrators, the system's default owner", L"S-1-5-32-544", ours, asSystem, true, L""},
        {L"owner as an SDDL alias", L"SY", ours, asSystem, true, L""},
        {L"ours on Windows, as a user", user, ours, asUser, true, L""},
        {L"ours as Wine keeps it", user, L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")", asUser, true, L""},
        {L"made by another user", other, ours, asSystem, false, L"its owner S-1-5-21-1-2-3-1002 is not this account"},
        {L"made by another user, with our list", other, ours, asUser, false, L"is not this account"},
        {L"no owner", L"", ours, asSystem, false, L"its owner is unknown"},
        {L"inherited from the temporary folder", system, L"D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)", asSystem, false,
         L"inherited entries"},
        {L"another user may read", system, ours + L"(A;OICI;0x1200a9;;;" + other + L")", asSystem, false,
         L"grants access to S-1-5-21-1-2-3-1002"},
        {L"everyone may read (a plain folder under Wine)", user,
         L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")(A;OICI;0x1200a9;;;WD)", asUser, false, L"access to WD"},
        {L"the users group", system, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BU)", asSystem, false, L"access to BU"},
        {L"a deny entry", system, L"D:P(D;OICI;FA;;;WD)(A;OICI;FA;;;SY)", asSystem, false, L"does not only allow (D)"},
        {L"a conditional entry", system, L"D:P(XA;;FA;;;WD;(Member_of {SID(BA)}))(A;;FA;;;SY)", asSystem, false,
         L"(XA)"},
        {L"no access list at all", system, L"D:NO_ACCESS_CONTROL", asSystem, false, L"anyone may use it"},
        {L"an empty list", system, L"D:P", asSystem, false, L"is empty"},
        {L"not a list", system, L"O:SYG:SY", asSystem, false, L"cannot be read"},
        {L"an entry cut short", system, L"D:P(A;OICI;FA;;;SY", asSystem, false, L"cannot be read"},
        {L"an entry with too few parts", system, L"D:P(A;OICI;FA;SY)", asSystem, false, L"cannot be read"},
        {L"text between entries", system, L"D:P(A;OICI;FA;;;SY)x(A;OICI;FA;;;WD)", asSystem, false, L"cannot be read"},
        {L"our own user beside ours", user, ours + L"(A;OICI;FA;;;" + user + L")", asUser, true, L""},
        {L"no SIDs of ours known", system, ours, {}, false, L"is not this account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowForTrace(c.what));
        const runko::env::SweepDecision decision = runko::env::judgePrivateDirectory(c.owner, c.dacl, c.ours);
        EXPECT_EQ(decision.remove, c.remove);
        // A removal carries no reason. A refusal must contain the expected fragment, so a row
        // refused on other grounds than the intended one fails too.
        if (c.remove) {
            EXPECT_TRUE(decision.reason.empty()) << narrowForTrace(decision.reason);
        } else {
            EXPECT_NE(decision.reason.find(c.reason), std::wstring::npos) << narrowForTrace(decision.reason);
        }
    }
}

}  // namespace
