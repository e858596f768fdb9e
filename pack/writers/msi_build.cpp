/*
 * Builds a Windows Installer package by driving external command-line tools. prepareMsiInputs
 * checks and gathers what the package needs, findMsiCompiler picks a tool set, and compileMsi
 * writes the source into the work folder and compiles it there. After wixl, the built database is
 * edited with msibuild and read back through msiinfo, and the same lists of expected rows drive
 * the edit and the comparison. Every tool runs through runProgram, whose captured output ends up
 * in a diagnostic when a step fails. MsiWorkFolder deletes its folder when destroyed, so the
 * finished package has to be moved out before then.
 */
#include "msi_build.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "settings.h"
#include "temp_output.h"
#include "text_parts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

// A key that is not in the config gives an empty string, so callers treat it like a key set to
// nothing.
std::string configValue(const Description& description, Key key) {
    const auto found = description.config.find(keyNumber(key));
    return found == description.config.end() ? std::string() : found->second;
}

// Whether /install registers the service with automatic start: "auto" or
// "delayed", or no start type on an executable of the automatic-start kind.
bool startsAutomatically(const Description& description) {
    const std::string start = configValue(description, Key::ServiceStartType);
    // A start type that is set decides alone: any other word than these two gives false, even for
    // executable kind 4.
    if (!start.empty()) return start == "auto" || start == "delayed";
    return configValue(description, Key::ExecutableKind) == "4";
}

// The first match in PATH order wins. An empty path means not found, or no PATH at all, and
// callers test for it with empty().
fs::path findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
#ifdef _WIN32
    const char separator = ';';
    // The tools are asked for without their extension, so "candle" looks for candle.exe here.
    const std::string file = name + ".exe";
#else
    const char separator = ':';
    const std::string file = name;
#endif
    for (const std::string& folder : nonEmptyPartsAt(path, separator)) {
        const fs::path candidate = fs::u8path(folder) / file;
        std::error_code ec;
        // With the error code overload, a PATH folder that is missing or unreadable counts as no
        // match instead of throwing.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

// Binary mode keeps "\n" from becoming "\r\n" on Windows. The flush comes before the test because
// a full disk may show only when the buffer is written; a file that could not be opened gives
// false as well.
bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    return bool(out.flush());
}

// The rows of a table that msiinfo exports: tab-separated, after the three
// lines of column names, types and the table's name.
std::vector<std::vector<std::string>> exportedRows(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    std::string line;
    for (int header = 0; std::getline(lines, line);) {
        // A "\r" left here would stick to the last column, such as the sequence number or the
        // action property, and spoil the comparisons made with it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The header lines are counted even when they are blank; blank lines are skipped only
        // after them.
        if (header < 3) {
            ++header;
            continue;
        }
        if (!line.empty()) rows.push_back(splitAt(line, '\t'));
    }
    return rows;
}

// wixl prints GLib warnings about attributes it does not know (the
// architecture comes from -a instead); they say nothing about the package.
std::string withoutGlibNoise(const std::string& output) {
    std::string kept;
    for (const std::string& line : splitAt(output, '\n')) {
        // Blank lines go too, so output of nothing but these warnings becomes empty and compileMsi
        // reports the exit code instead.
        if (line.empty() || line.find("GLib-GObject-WARNING") != std::string::npos) continue;
        kept += line + "\n";
    }
    return kept;
}

// wixl sets no rollback bit for Execute="rollback", a no-impersonation bit
// on every action, and drops IncludeMaximum and Secure (candle does none of
// these): the rows are set with msibuild, then read back.
bool correctWixlRows(const MsiCompiler& compiler, const fs::path& msi, const std::vector<ExpectedAction>& actions,
                     const std::string& upgradeCode, const std::vector<UpgradeRow>& upgrades, std::string& problem) {
    // All statements go into one msibuild run, each behind its own -q and in this order, so each
    // DELETE comes before the INSERT that replaces its row.
    std::vector<std::string> arguments = {msi.u8string()};
    arguments.push_back("-q");
    arguments.push_back(std::string("UPDATE `Property` SET `Value` = '") + kSecureProperties +
                        "' WHERE `Property` = 'SecureCustomProperties'");
    // Attributes is part of the Upgrade table's key: the rows are replaced.
    for (const UpgradeRow& row : upgrades) {
        arguments.push_back("-q");
        // The row is found by its property because its Attributes value may not be the expected
        // one yet.
        arguments.push_back("DELETE FROM `Upgrade` WHERE `ActionProperty` = '" + row.property + "'");
        arguments.push_back("-q");
        // The upgrade code is held without braces and gets them here. Language is not named, so it
        // stays null.
        arguments.push_back(
            "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`) "
            "VALUES ('{" +
            upgradeCode + "}', '" + row.versionMin + "', '" + row.versionMax + "', " + std::to_string(row.attributes) +
            ", '" + row.property + "')");
    }
    // Type is written as a whole number with all its flags, not bit by bit: RunkoInstall gets 1 +
    // 0x400 + 0x800 = 3073, and the rollback steps get 3073 + 0x100 + 0x40 = 3393.
    for (const ExpectedAction& action : actions) {
        arguments.push_back("-q");
        arguments.push_back("UPDATE `CustomAction` SET `Type` = " + std::to_string(action.type) +
                            " WHERE `Action` = '" + action.action + "'");
    }
    std::string output;
    if (runProgram(compiler.msibuild, arguments, output) != 0) {
        problem = "msibuild could not correct the custom actions and upgrade rows: " + output;
        return false;
    }
    return true;
}

// Reads the three tables back from the package itself, so an edit that msibuild accepted but that
// changed nothing is still noticed.
bool checkBuiltRows(const MsiCompiler& compiler, const fs::path& msi, const std::vector<ExpectedAction>& actions,
                    const std::vector<UpgradeRow>& upgrades, std::string& problem) {
    std::string customActions, sequence, upgrade;
    if (runProgram(compiler.msiinfo, {"export", msi.u8string(), "CustomAction"}, customActions) != 0 ||
        runProgram(compiler.msiinfo, {"export", msi.u8string(), "InstallExecuteSequence"}, sequence) != 0 ||
        runProgram(compiler.msiinfo, {"export", msi.u8string(), "Upgrade"}, upgrade) != 0) {
        // The exports stop at the first failure and the later strings are still empty, so this
        // shows the tool's message after any tables already read.
        problem = "msiinfo could not read the package back: " + customActions + sequence + upgrade;
        return false;
    }
    std::string actionProblem, upgradeProblem;
    // A single & runs both comparisons even when the first fails, so one message lists the
    // differences of all the tables.
    const bool good = actionsMatch(customActions, sequence, actions, actionProblem) &
                      upgradeRowsMatch(upgrade, upgrades, upgradeProblem);
    problem = actionProblem + upgradeProblem;
    return good;
}

#ifdef _WIN32
// u8path reads the text as UTF-8, which the tools' arguments are held in, and the path's native
// form on Windows is UTF-16.
std::wstring widened(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// One argument as CommandLineToArgvW reads it back.
std::wstring quotedArgument(const std::wstring& argument) {
    // An empty argument needs the quotes too, or it would vanish from the command line and shift
    // the ones after it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: n of them become 2n + 1 there, the last one
        // escaping the quote, and stay n before any other character. So a\"b, with one backslash,
        // gets three.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}
#endif

}  // namespace

namespace {

#ifdef _WIN32
// A handle closed when it goes out of scope.
struct OwnedHandle {
    // Null means nothing to close. The Windows calls fill this field directly through its address,
    // so it must be empty when it is passed to them.
    HANDLE value = nullptr;
    OwnedHandle() = default;
    // A copy would close the same handle a second time.
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    void reset() {
        if (value) CloseHandle(value);
        value = nullptr;
    }
};

// Gives the program's exit code, or -1 when the pipe or the process could not be made.
int runWindowsProgram(const fs::path& program, const std::vector<std::string>& arguments, std::string& output) {
    // The program's name is repeated as the first word, since the child takes its argv[0] from the
    // command line and not from the path given to CreateProcessW.
    std::wstring commandLine = quotedArgument(program.wstring());
    for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(widened(argument));
    // TRUE makes both ends of the pipe inheritable, which the child needs for the write end.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    OwnedHandle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.value, &writeEnd.value, &inherit, 0)) return -1;
    // The read end belongs to this process alone. A child holding a copy of it would not notice
    // when the reader is gone.
    SetHandleInformation(readEnd.value, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Standard output and error share one pipe, so their messages arrive in the order they were
    // written.
    startup.hStdOutput = writeEnd.value;
    startup.hStdError = writeEnd.value;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. Handle inheritance has to be on for the standard handles to reach the child.
    const BOOL started = CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    writeEnd.reset();  // the read below ends when the child's copy closes
    if (!started) return -1;
    // CreateProcessW hands over both handles, and the thread's must be closed too though it is not
    // used.
    OwnedHandle process, thread;
    process.value = info.hProcess;
    thread.value = info.hThread;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.value, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    // The wait comes after the pipe is drained. The other way round, a child with more output than
    // the pipe holds would block on writing while this process waits for it.
    WaitForSingleObject(process.value, INFINITE);
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(process.value, &code);
    return int(code);
}
#else
// A file descriptor closed when it goes out of scope.
struct OwnedFd {
    // -1 stands for none, because 0 is a valid descriptor.
    int value = -1;
    OwnedFd() = default;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    void reset() {
        if (value >= 0) close(value);
        value = -1;
    }
};

// Gives the exit code, -1 when the pipe or the fork failed, 127 when the program could not be
// executed, or 128 plus the signal number when a signal ended it.
int runPosixProgram(const fs::path& program, const std::vector<std::string>& arguments, std::string& output) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `words`, which must not be changed or resized until
    // execv has run.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return -1;
    OwnedFd readEnd, writeEnd;
    readEnd.value = ends[0];
    writeEnd.value = ends[1];
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        dup2(writeEnd.value, 1);
        dup2(writeEnd.value, 2);
        // Descriptors 1 and 2 are copies by now; the originals would otherwise stay open in the
        // program that is started.
        close(readEnd.value);
        close(writeEnd.value);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    writeEnd.reset();  // the read below ends when the child's copy closes
    char buffer[4096];
    // 0 is the end of the output. A read interrupted by a signal is tried again, and any other
    // error ends the loop with what has arrived so far.
    for (ssize_t got; (got = read(readEnd.value, buffer, sizeof(buffer))) != 0;) {
        if (got > 0) {
            output.append(buffer, size_t(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    // The child is collected after its output has been read to the end, so it cannot be stuck on a
    // full pipe. The wait is repeated when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 gives 128 + 9 = 137, so it never looks like a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
#endif

}  // namespace

int runProgram(const fs::path& program, const std::vector<std::string>& arguments, std::string& output) {
    // Each run starts with empty output, so when compileMsi passes one string to candle and then
    // to light, only light's messages remain.
    output.clear();
#ifdef _WIN32
    return runWindowsProgram(program, arguments, output);
#else
    return runPosixProgram(program, arguments, output);
#endif
}

// The cleanup on an interrupt goes by these names, so a new file that the build puts into the
// folder has to be added here. Names that the chosen compiler does not produce are listed as well.
std::vector<std::string> workFolderFiles(const std::string& exeName) {
    return {exeName, kWorkSourceName, kWorkObjectName, kWorkPackageName, kWorkDebugName};
}

// The path is empty when create was not called or failed, and then nothing is removed. Errors are
// dropped because a destructor must not throw. The folder is forgotten only after its removal, so
// an interrupt in between still finds it.
MsiWorkFolder::~MsiWorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
    forgetPendingFolder();
}

bool MsiWorkFolder::create(const fs::path& output, const std::vector<std::string>& fileNames,
                           std::vector<Diagnostic>& diagnostics) {
    std::error_code ec;
    // Made absolute first, since a bare name such as "svc.msi" has no parent path of its own.
    const fs::path folder = fs::absolute(output, ec).parent_path();
    // Lying beside the output puts the folder on the same volume, where moveOut can rename instead
    // of copying. For "svc.msi" the name is ".svc.msi.build-" and a new GUID.
    const fs::path candidate = folder / fs::u8path("." + output.filename().u8string() + ".build-" + newGuid());
    // The first test catches an error from fs::absolute before create_directory overwrites it.
    // create_directory gives false without an error for a folder that exists, hence the second
    // wording of the message.
    if (ec || !fs::create_directory(candidate, ec) || ec) {
        diagnostics.push_back({output.u8string(), 0, 0,
                               "cannot make a work folder beside the output (" + candidate.u8string() +
                                   "): " + (ec ? ec.message() : "it exists")});
        return false;
    }
    // Set only once the folder was made, so the destructor does not delete a folder that was there
    // before.
    path_ = candidate;
    rememberPendingFolder(path_, fileNames);
    return true;
}

bool MsiWorkFolder::moveOut(const fs::path& built, const fs::path& output, std::error_code& ec) {
    fs::rename(built, output, ec);
    // Where the rename does not replace an existing file, the old one is removed and the rename
    // tried once more. If the removal fails, `ec` keeps the error of the first rename.
    if (ec && fs::exists(output)) {
        std::error_code removed;
        if (fs::remove(output, removed)) fs::rename(built, output, ec);
    }
    return !ec;
}

// Kind::None means no complete set was found. Some of the paths may be filled even then, so
// callers have to go by the kind.
MsiCompiler findMsiCompiler() {
    MsiCompiler compiler;
#ifdef _WIN32
    compiler.candle = findOnPath("candle");
    compiler.light = findOnPath("light");
    if (!compiler.candle.empty() && !compiler.light.empty()) {
        compiler.kind = MsiCompiler::Kind::WixV3;
        return compiler;
    }
#endif
    compiler.wixl = findOnPath("wixl");
    compiler.msibuild = findOnPath("msibuild");
    compiler.msiinfo = findOnPath("msiinfo");
    // wixl alone is not enough: compileMsi corrects its package with msibuild and checks it with
    // msiinfo.
    if (!compiler.wixl.empty() && !compiler.msibuild.empty() && !compiler.msiinfo.empty())
        compiler.kind = MsiCompiler::Kind::Wixl;
    return compiler;
}

std::string missingCompilerMessage() {
#ifdef _WIN32
    return "no WiX compiler on PATH: install the WiX Toolset v3 (candle.exe and light.exe) and put its bin folder on "
           "PATH";
#else
    return "no wixl on PATH (with msibuild and msiinfo): install the Debian packages wixl and msitools "
           "(apt-get install wixl msitools)";
#endif
}

// The checks run one after another without an early return, so a user sees the problems of the
// section, the service and the name in one go. The fields below are filled even when the result is
// false. exeSource and actionDll, which wixSource also reads, are not set here.
bool prepareMsiInputs(const Description& description, const std::string& exeName, MsiInputs& inputs,
                      std::vector<Diagnostic>& diagnostics) {
    bool good = parseInstallerSection(description.path, inputs.installer, diagnostics);
    const std::string problem = serviceInstallProblem(description);
    if (!problem.empty()) {
        const auto position = description.positions.find(keyNumber(Key::ServiceAccount));
        const bool aboutAccount = problem.rfind("service.account", 0) == 0 && position != description.positions.end();
        diagnostics.push_back({description.path, aboutAccount ? position->second.line : 0,
                               aboutAccount ? position->second.column : 0, problem});
        good = false;
    }
    const std::string exeProblem = windowsNameProblem(exeName);
    if (!exeProblem.empty()) {
        diagnostics.push_back({description.path, 0, 0,
                               "the executable is named after the package, and " + exeProblem + "; give another -o"});
        good = false;
    }
    // Collecting relies on a section that parsed and on a usable executable name, so it is skipped
    // after any earlier problem.
    if (good) good = collectPackageFiles(inputs.installer, description.path, exeName, inputs.files, diagnostics);
    // A new code for each build makes it a different product to Windows Installer, so it can
    // replace an installed one by way of the shared upgrade code.
    inputs.productCode = newGuid();
    inputs.serviceName = configValue(description, Key::ServiceName);
    inputs.startsAutomatically = startsAutomatically(description);
    inputs.exeName = exeName;
    inputs.descriptionPath = description.path;
    return good;
}

bool upgradeRowsMatch(const std::string& upgradeTable, const std::vector<UpgradeRow>& expected, std::string& problem) {
    std::map<std::string, std::string> rows;  // by action property
    for (std::vector<std::string>& row : exportedRows(upgradeTable)) {
        // The exported columns are UpgradeCode, VersionMin, VersionMax, Language, Attributes,
        // Remove and ActionProperty. Shorter rows are skipped, which keeps the indexes in range.
        if (row.size() >= 7) rows[row[6]] = row[1] + " " + row[2] + " " + row[4];
    }
    problem.clear();
    for (const UpgradeRow& row : expected) {
        // For version 1.2.0 the older-product row reads "0.0.0 1.2.0 768". The newer-product row
        // has an empty VersionMax and so two spaces: "1.2.0  2".
        const std::string want = row.versionMin + " " + row.versionMax + " " + std::to_string(row.attributes);
        const auto found = rows.find(row.property);
        if (found == rows.end()) {
            problem += "no upgrade row sets " + row.property + "; ";
        } else if (found->second != want) {
            problem += "the upgrade row of " + row.property + " is \"" + found->second + "\", not \"" + want + "\"; ";
        }
    }
    // Missing rows are named above; the count also catches a row that nobody expects.
    if (rows.size() != expected.size()) problem += std::to_string(rows.size()) + " upgrade rows";
    return problem.empty();
}

bool actionsMatch(const std::string& customActionTable, const std::string& sequenceTable,
                  const std::vector<ExpectedAction>& expected, std::string& problem) {
    std::map<std::string, std::vector<std::string>> actions, steps;
    for (std::vector<std::string>& row : exportedRows(customActionTable)) {
        // CustomAction is exported as Action, Type, Source, Target, and the sequence table below
        // as Action, Condition, Sequence. Both maps are keyed by the action's name, which joins
        // the two tables.
        if (row.size() >= 4) actions[row[0]] = row;
    }
    for (std::vector<std::string>& row : exportedRows(sequenceTable)) {
        if (row.size() >= 3) steps[row[0]] = row;
    }
    problem.clear();
    for (const ExpectedAction& action : expected) {
        const auto row = actions.find(action.action);
        const auto step = steps.find(action.action);
        if (row == actions.end() || step == steps.end()) {
            problem += action.action + " is missing; ";
            continue;
        }
        // Both strings use the order type, source, target, sequence, condition, so one comparison
        // covers all five. For RunkoInstall that is 3073 RunkoAction RunkoRun 5850 NOT
        // REMOVE="ALL".
        const std::string have = row->second[1] + " " + row->second[2] + " " + row->second[3] + " " + step->second[2] +
                                 " " + step->second[1];
        const std::string want = std::to_string(action.type) + " " + action.source + " " + action.target + " " +
                                 std::to_string(action.sequence) + " " + action.condition;
        if (have != want) problem += action.action + " is \"" + have + "\", not \"" + want + "\"; ";
    }
    // Only the custom actions are counted, as the sequence table holds the standard actions too.
    if (actions.size() != expected.size())
        problem += std::to_string(actions.size()) + " custom actions instead of " + std::to_string(expected.size());
    // Sequence numbers place the actions among the standard ones they need.
    const auto at = [&steps](const char* name) {
        const auto found = steps.find(name);
        return found == steps.end() ? -1 : std::atoi(found->second[2].c_str());
    };
    // The old service's restore step must be recorded before the old product is removed, the
    // uninstall needs the executable while it is still on disk, and the install needs it already
    // copied. Deferred actions must also lie between InstallInitialize and InstallFinalize.
    if (!(at("InstallInitialize") < at("RunkoRestoreOldService") &&
          at("RunkoRestoreOldService") < at("RemoveExistingProducts") && at("StopServices") < at("RunkoUninstall") &&
          at("RunkoUninstall") < at("RemoveFiles") && at("InstallFiles") < at("RunkoInstall") &&
          at("RunkoInstall") < at("InstallFinalize"))) {
        problem += "the custom actions are not between the standard actions they need";
    }
    return problem.empty();
}

Diagnostic compilerDiagnostic(const MsiInputs& inputs, const std::string& descriptionPath, const std::string& message) {
    for (const InstallerItem& item : inputs.installer.items) {
        const std::string source = item.sourcePath.u8string();
        // A plain search for the full source path or for the entry's name as written; the first
        // entry that fits wins.
        if (message.find(source) != std::string::npos || message.find(item.path) != std::string::npos) {
            return {descriptionPath, item.line, 1, "installer.files entry \"" + item.path + "\": " + message};
        }
    }
    return {descriptionPath, inputs.installer.line, 1, "[installer]: " + message};
}

bool compileMsi(const MsiInputs& inputs, const MsiCompiler& compiler, const fs::path& workFolder, const fs::path& msi,
                std::vector<Diagnostic>& diagnostics) {
    const fs::path source = workFolder / kWorkSourceName;
    // A copy, because the source's file names are made relative to this work folder while the
    // caller's inputs stay as they are.
    MsiInputs placed = inputs;
    placed.sourceFolder = workFolder;
    if (!writeText(source, wixSource(placed))) {
        diagnostics.push_back({source.u8string(), 0, 0, "cannot write the WiX source"});
        return false;
    }
    std::string output;
    int code = 0;
    if (compiler.kind == MsiCompiler::Kind::WixV3) {
        const fs::path object = workFolder / kWorkObjectName;
        code = runProgram(compiler.candle, {"-nologo", "-arch", "x64", "-out", object.u8string(), source.u8string()},
                          output);
        if (code == 0) {
            // -b names the folder from which light resolves the relative file names in the source.
            // light runs only after candle succeeded, so `code` belongs to the last tool that ran.
            code =
                runProgram(compiler.light,
                           {"-nologo", "-b", workFolder.u8string(), "-out", msi.u8string(), object.u8string()}, output);
        }
    } else {
        code = runProgram(compiler.wixl, {"-a", "x64", "-o", msi.u8string(), source.u8string()}, output);
    }
    output = withoutGlibNoise(output);
    if (code != 0) {
        // A tool that could not be started on Windows leaves no output and gives exit code -1,
        // which this text then shows.
        std::string text = output.empty() ? "the compiler failed with exit code " + std::to_string(code) : output;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        diagnostics.push_back(compilerDiagnostic(inputs, inputs.descriptionPath, text));
        return false;
    }
    if (compiler.kind != MsiCompiler::Kind::Wixl) return true;
    std::string problem;
    // wixSource called expectedActions with the same flag, so the source, the correction and the
    // check agree on the actions.
    const std::vector<ExpectedAction> actions = expectedActions(inputs.startsAutomatically);
    const std::vector<UpgradeRow> upgrades = upgradeRows(inputs.installer.version);
    // The check runs only after a successful correction, so `problem` comes from the one step that
    // failed.
    if (!correctWixlRows(compiler, msi, actions, inputs.installer.upgradeCode, upgrades, problem) ||
        !checkBuiltRows(compiler, msi, actions, upgrades, problem)) {
        diagnostics.push_back({msi.u8string(), 0, 0, "the compiled package is not as its source says: " + problem});
        return false;
    }
    return true;
}

}  // namespace runko::pack
