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
    p.searchPath = {L"C:\\Windows\\system32", L"C:\\Tools\\bin"};
    return p;
}

// The refusal for a file named as a package names it, or "" when granted;
// `refusal` is a part of the reason that shows which rule refused.
struct Case {
    const wchar_t* file;
    const wchar_t* folder;
    const wchar_t* refusal;
    FolderContents contents = {};
};

TEST(OutputFolderRules, GrantsOnlyFoldersThatHoldNoCodeOfTheServiceOrTheSystem) {
    const Case cases[] = {
        {L"logs\\orders-output.log", L"C:\\Program Files\\Orders\\logs", L""},
        {L"logs\\deeper\\err.log", L"C:\\Program Files\\Orders\\logs\\deeper", L""},
        {L"orders-output.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L".\\logs\\..\\out.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L"logs/../out.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L"logs.\\..\\out.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L"..\\Orders.\\out.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L"..\\out.log", L"C:\\Program Files", L"holds the executable's folder"},
        {L"..\\..\\..\\..\\out.log", L"C:\\", L"root of a drive"},
        {L"\\out.log", L"C:\\", L"root of a drive"},
        {L"D:\\out.log", L"D:\\", L"root of a drive"},
        {L"..\\Orders logs\\out.log", L"C:\\Program Files\\Orders logs", L""},
        {L"D:\\Logs\\Orders\\out.log", L"D:\\Logs\\Orders", L""},
        {L"C:\\ProgramData\\Orders\\logs\\out.log", L"C:\\ProgramData\\Orders\\logs", L""},
        {L"C:\\ProgramData\\out.log", L"C:\\ProgramData", L"folder of the system"},
        {L"c:\\users\\out.log", L"c:\\users", L"folder of the system"},
        {L"C:\\Windows\\Temp\\out.log", L"C:\\Windows\\Temp", L"folder of Windows"},
        {L"C:\\Tools\\bin\\out.log", L"C:\\Tools\\bin", L"on PATH"},
        {L"C:\\Tools\\out.log", L"C:\\Tools", L"on PATH"},
        {L"\\\\files\\logs\\orders\\out.log", L"\\\\files\\logs\\orders", L"network folder"},
        {L"\\\\?\\UNC\\files\\logs\\out.log", L"\\\\files\\logs", L"network folder"},
        {L"\\\\?\\C:\\Program Files\\Orders\\out.log", kExeFolder.c_str(), L"is the executable's folder"},
        {L"C:\\PROGRAM FILES\\ORDERS\\out.log", L"C:\\PROGRAM FILES\\ORDERS", L"is the executable's folder"},
        {L"lib\\out.log",
         L"C:\\Program Files\\Orders\\lib",
         L"holds code the service or an administrator runs "
         L"(orders.jar)",
         {{L"orders.jar"}}},
        {L"native\\out.log", L"C:\\Program Files\\Orders\\native", L"(x\\helper.DLL)", {{L"x", L"x\\helper.DLL"}}},
        {L"jre\\out.log",
         L"C:\\Program Files\\Orders\\jre",
         L"(bin\\java.exe)",
         {{L"bin", L"bin\\java.exe", L"lib\\modules"}}},
        {L"image\\out.log", L"C:\\Program Files\\Orders\\image", L"(lib\\modules)", {{L"lib", L"lib\\modules"}}},
        {L"logs\\out.log", L"C:\\Program Files\\Orders\\logs", L"", {{L"old.log", L"2026\\out.log.1"}}},
        {L"logs\\out.log",
         L"C:\\Program Files\\Orders\\logs",
         L"through a link (C:\\Windows\\System32)",
         {{}, L"C:\\Windows\\System32"}},
        {L"logs\\out.log", L"C:\\Program Files\\Orders\\logs", L"could be checked", {{}, L"", false}},
    };
    for (const Case& c : cases) {
        const std::wstring folder = folderOfFile(c.file, kExeFolder);
        EXPECT_EQ(folder, c.folder) << c.file;
        const std::wstring refusal = grantRefusal(folder, places(), c.contents);
        if (*c.refusal == L'\0') {
            EXPECT_EQ(refusal, L"") << c.file;
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::wstring::npos) << c.file << ": " << refusal;
        }
    }
}

TEST(OutputFolderRules, BothFilesInOneFolderAreGrantedOnceWithOnePhrase) {
    const std::vector<WrittenFolder> same =
        writtenFolders({{"output file", L"logs\\out.log"}, {"error file", L"LOGS\\.\\err.log"}}, kExeFolder);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].folder, L"C:\\Program Files\\Orders\\logs");
    bool plural = false;
    EXPECT_EQ(filesPhrase(same[0].files, plural), "the output and error files");
    EXPECT_TRUE(plural);

    const std::vector<WrittenFolder> apart = writtenFolders(
        {{"output file", L"logs\\out.log"}, {"error file", L"errors\\err.log"}, {"service log", L"logs\\svc.log"}},
        kExeFolder);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(filesPhrase(apart[0].files, plural), "the output file and the service log");
    EXPECT_EQ(filesPhrase(apart[1].files, plural), "the error file");
    EXPECT_FALSE(plural);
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
