// Which folders of the output and error files /install may grant a service
// account modify rights on, and why it refuses the others.
#include "service/output_folder_rules.h"

#include <gtest/gtest.h>

namespace runko::service {
namespace {

const std::wstring kExeFolder = L"C:\\Program Files\\Orders";

GrantPlaces places() {
    GrantPlaces p;
    p.exeFolder = kExeFolder;
    p.windowsFolder = L"C:\\Windows";
    p.systemFolders = {L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\ProgramData", L"C:\\Users"};
    return p;
}

// A file named as a package names it, its folder, and a part of the reason
// that shows which rule refused it ("" when granted) with the name the
// reason gives.
struct Case {
    const wchar_t* file;
    const wchar_t* folder;
    const char* refusal;
    FolderContents contents = {};
    const wchar_t* detail = L"";
};

TEST(OutputFolderRules, GrantsOnlyFoldersThatHoldNoCodeOfTheServiceOrTheSystem) {
    const Case cases[] = {
        {L"logs\\orders-output.log", L"C:\\Program Files\\Orders\\logs", ""},
        {L"logs\\deeper\\err.log", L"C:\\Program Files\\Orders\\logs\\deeper", ""},
        {L"orders-output.log", kExeFolder.c_str(), "is the executable's folder"},
        {L".\\logs\\..\\out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"logs/../out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"logs.\\..\\out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"..\\Orders.\\out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"..\\out.log", L"C:\\Program Files", "holds the executable's folder"},
        {L"..\\..\\..\\..\\out.log", L"C:\\", "root of a drive"},
        {L"\\out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"D:\\out.log", L"D:\\", "root of a drive"},
        {L"..\\Orders logs\\out.log", L"C:\\Program Files\\Orders logs", ""},
        {L"D:\\Logs\\Orders\\out.log", L"D:\\Logs\\Orders", ""},
        {L"C:\\ProgramData\\Orders\\logs\\out.log", L"C:\\ProgramData\\Orders\\logs", ""},
        {L"C:\\ProgramData\\out.log", L"C:\\ProgramData", "folder of the system"},
        {L"c:\\users\\out.log", L"c:\\users", "folder of the system"},
        {L"C:\\Windows\\Temp\\out.log", L"C:\\Windows\\Temp", "folder of Windows"},
        {L"\\\\files\\logs\\orders\\out.log", L"\\\\files\\logs\\orders", "network folder"},
        {L"\\\\?\\UNC\\files\\logs\\out.log", L"\\\\files\\logs", "network folder"},
        {L"\\\\?\\C:\\Program Files\\Orders\\out.log", kExeFolder.c_str(), "is the executable's folder"},
        {L"C:\\PROGRAM FILES\\ORDERS\\out.log", L"C:\\PROGRAM FILES\\ORDERS", "is the executable's folder"},
        {L"lib\\out.log",
         L"C:\\Program Files\\Orders\\lib",
         "holds code the service or an administrator runs",
         {L"orders.jar"},
         L"orders.jar"},
        {L"native\\out.log", L"C:\\Program Files\\Orders\\native", "holds code", {L"x\\helper.DLL"}, L"x\\helper.DLL"},
        {L"jre\\out.log", L"C:\\Program Files\\Orders\\jre", "holds code", {L"bin\\java.exe"}, L"bin\\java.exe"},
        {L"image\\out.log", L"C:\\Program Files\\Orders\\image", "holds code", {L"lib\\modules"}, L"lib\\modules"},
        {L"logs\\out.log",
         L"C:\\Program Files\\Orders\\logs",
         "through a link",
         {L"", L"C:\\Windows\\System32"},
         L"C:\\Windows\\System32"},
        {L"logs\\out.log", L"C:\\Program Files\\Orders\\logs", "could be checked", {L"", L"", false}},
    };
    for (const Case& c : cases) {
        const std::wstring folder = folderOfFile(c.file, kExeFolder);
        EXPECT_EQ(folder, c.folder) << c.file;
        const GrantRefusal refusal = grantRefusal(folder, places(), c.contents);
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal.reason, nullptr) << c.file;
        } else {
            ASSERT_NE(refusal.reason, nullptr) << c.file;
            EXPECT_NE(std::string(refusal.reason).find(c.refusal), std::string::npos)
                << c.file << ": " << refusal.reason;
        }
        EXPECT_EQ(refusal.detail, c.detail) << c.file;
    }
}

TEST(OutputFolderRules, BothFilesInOneFolderAreGrantedOnceWithOnePhrase) {
    const WrittenFolders same = writtenFolders({L"logs\\out.log", L"LOGS\\.\\err.log", L""}, kExeFolder);
    const WrittenFolders none = writtenFolders({L"", L"", L""}, kExeFolder);
    EXPECT_EQ(none[0].folder, L"") << "nothing placed";
    EXPECT_EQ(same[1].folder, L"") << "one folder";
    EXPECT_EQ(same[0].folder, L"C:\\Program Files\\Orders\\logs");
    EXPECT_EQ(wherePhrase(same[0].files), "where the output and error files go");

    const WrittenFolders apart = writtenFolders({L"logs\\out.log", L"errors\\err.log", L"logs\\svc.log"}, kExeFolder);
    EXPECT_EQ(apart[1].folder, L"C:\\Program Files\\Orders\\errors");
    EXPECT_EQ(apart[2].folder, L"");
    EXPECT_EQ(wherePhrase(apart[0].files), "where the output file and the service log go");
    EXPECT_EQ(wherePhrase(apart[1].files), "where the error file goes");
    EXPECT_EQ(wherePhrase(kOutputFile | kErrorFile | kServiceLogFile),
              "where the output file, the error file and the service log go");
}

TEST(OutputFolderRules, CodeIsToldByItsNameWhateverTheLetterCase) {
    for (const wchar_t* name : {L"a.EXE", L"b.dll", L"c.Jar", L"x\\Y.class", L"run.cmd", L"s.ps1", L"lib\\modules",
                                L"app.vmoptions", L"release"}) {
        EXPECT_TRUE(isCodeName(name)) << name;
    }
    for (const wchar_t* name : {L"out.log", L"err.log.3", L"dll", L"exe.d\\out.log", L"modules.txt", L"crash"}) {
        EXPECT_FALSE(isCodeName(name)) << name;
    }
}

}  // namespace
}  // namespace runko::service
