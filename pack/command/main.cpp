// runko-pack: turns a service description into a packaged runko executable,
// and shows what a packaged executable holds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli_table.h"
#include "description.h"
#include "init.h"
#include "installer.h"
#include "jar_checks.h"
#include "msi_build.h"
#include "overlay_decode.h"
#include "overlay_file.h"
#include "package_writer.h"
#include "settings.h"
#include "show.h"
#include "text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace runko::pack {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& text) {
    std::fprintf(stderr, "runko-pack: %s\n%s", text.c_str(), usageText().c_str());
    return kExitUsage;
}

bool hasErrors(const std::vector<Diagnostic>& diagnostics, bool strict) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [&](const Diagnostic& d) { return strict || !d.warning; });
}

void countWarningsAsErrors(std::vector<Diagnostic>& diagnostics) {
    for (Diagnostic& d : diagnostics) d.warning = false;
}

void printDiagnostics(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& d : diagnostics) std::fprintf(stderr, "%s\n", formatDiagnostic(d).c_str());
}

struct BuildArguments {
    std::string description, launcher, output, runtimeJar;
    std::vector<std::string> includes;  // NAME=FILE
    bool quiet = false;
    bool strict = false;
};

BuildArguments buildArguments(const ParsedCommand& parsed) {
    BuildArguments out;
    out.description = parsed.operand;
    out.launcher = parsed.value("--launcher");
    out.output = parsed.value("--output");
    out.runtimeJar = parsed.value("--runtime-jar");
    out.includes = parsed.all("--include");
    out.quiet = parsed.flag("--quiet");
    out.strict = parsed.flag("--strict");
    return out;
}

namespace fs = std::filesystem;

// The folder of the running runko-pack program ("" when it cannot be told).
fs::path programDirectory() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return fs::path(path).parent_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

// The launcher when --launcher is not given: runko.exe beside runko-pack, or
// where an installation puts it ("share/runko" beside "bin"). "" with the
// places looked at in `looked` when there is none.
std::string defaultLauncher(std::string& looked) {
    const fs::path program = programDirectory();
    if (program.empty()) return "";
    for (const fs::path& candidate : {program / "runko.exe", program.parent_path() / "share" / "runko" / "runko.exe"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.u8string();
        looked += (looked.empty() ? "" : ", ") + candidate.u8string();
    }
    return "";
}

// Where the runtime jar is looked for: the one given, else beside runko-pack,
// else beside the launcher.
std::vector<fs::path> runtimeJarCandidates(const BuildArguments& arguments) {
    if (!arguments.runtimeJar.empty()) return {fs::u8path(arguments.runtimeJar)};
    std::vector<fs::path> candidates;
    const fs::path program = programDirectory();
    if (!program.empty()) candidates.push_back(program / kRuntimeJarName);
    std::error_code ec;
    const fs::path launcher = fs::absolute(fs::u8path(arguments.launcher), ec).parent_path() / kRuntimeJarName;
    std::error_code ec1, ec2;
    if (candidates.empty() || fs::weakly_canonical(candidates[0], ec1) != fs::weakly_canonical(launcher, ec2)) {
        candidates.push_back(launcher);
    }
    return candidates;
}

// The output replaces whatever file it names: refused when that is one of the
// inputs (the description, an included source, the runtime jar), also under
// another name (a hard link, "..", another letter case). The launcher may be
// its own output: it is read completely before the output is moved into place.
bool outputSparesInputs(const BuildArguments& arguments, const Description& description,
                        std::vector<Diagnostic>& diagnostics) {
    const fs::path output = fs::u8path(arguments.output);
    const auto isOutput = [&](const fs::path& input) {
        std::error_code ec;
        return fs::equivalent(output, input, ec) && !ec;
    };
    bool good = true;
    if (isOutput(fs::u8path(arguments.description))) {
        diagnostics.push_back({arguments.output, 0, 0, "the output is the service description; give another -o"});
        good = false;
    }
    for (const IncludedFile& file : description.files) {
        if (!isOutput(file.sourcePath)) continue;
        diagnostics.push_back({arguments.output, 0, 0,
                               "the output is the source of the included file " + latin1ToUtf8(file.name) + " (" +
                                   file.sourcePath.u8string() + "); give another -o"});
        good = false;
    }
    return good;
}

// The launcher given, else the one beside runko-pack; "" with the usage
// error in `error`.
bool resolveLauncher(BuildArguments& arguments, const char* command, std::string& error) {
    if (!arguments.launcher.empty()) return true;
    std::string looked;
    arguments.launcher = defaultLauncher(looked);
    if (!arguments.launcher.empty()) return true;
    error = std::string(command) + " needs the launcher: no runko.exe lies beside runko-pack (looked for " + looked +
            "); give it with --launcher path/to/runko.exe";
    return false;
}

// The description and everything the package takes in, checked; false when
// there are errors (warnings too with --strict).
bool readBuildInputs(const BuildArguments& arguments, Description& description, std::vector<Diagnostic>& diagnostics) {
    // Every mistake is reported at once: the included sources are checked
    // also when the description has errors.
    bool good = parseDescriptionFile(arguments.description, description, diagnostics);
    good = addCommandLineFiles(description, arguments.includes, diagnostics) && good;
    good = addRuntimeJar(description, runtimeJarCandidates(arguments), diagnostics) && good;
    good = checkIncludedSources(description, diagnostics) && good;
    good = outputSparesInputs(arguments, description, diagnostics) && good;
    if (good) {
        checkApplicationJars(description, diagnostics);
        checkPackagedRuntime(description, diagnostics);
        good = !hasErrors(diagnostics, arguments.strict);
    }
    return good;
}

int failedBuild(const BuildArguments& arguments, std::vector<Diagnostic>& diagnostics) {
    if (arguments.strict) countWarningsAsErrors(diagnostics);
    printDiagnostics(diagnostics);
    std::fprintf(stderr, "runko-pack: %s not written\n", arguments.output.c_str());
    return kExitFailed;
}

int runBuild(const ParsedCommand& parsed) {
    BuildArguments arguments = buildArguments(parsed);
    std::string error;
    if (!resolveLauncher(arguments, "build", error)) return usageError(error);
    Description description;
    std::vector<Diagnostic> diagnostics;
    BuildReport report;
    const bool good = readBuildInputs(arguments, description, diagnostics);
    const bool built = good && writePackage(description, arguments.launcher, arguments.output, report, diagnostics);
    if (!built) return failedBuild(arguments, diagnostics);
    printDiagnostics(diagnostics);  // the warnings
    if (report.droppedSignature) {
        std::fprintf(stderr,
                     "runko-pack: note: the launcher %s was signed; its signature does not cover the package and was "
                     "left out: sign %s after packaging\n",
                     arguments.launcher.c_str(), arguments.output.c_str());
    } else if (report.replacedOverlay) {
        std::fprintf(stderr, "runko-pack: note: replaced the overlay of %s\n", arguments.launcher.c_str());
    } else if (report.droppedBytes > 0) {
        std::fprintf(stderr,
                     "runko-pack: note: left out the %llu bytes behind the launcher's last section (the symbols of "
                     "an unstripped build?); a stripped launcher keeps the output readable for PE tools\n",
                     static_cast<unsigned long long>(report.droppedBytes));
    }
    if (!arguments.quiet) {
        std::printf("wrote %s: %llu bytes (launcher %llu, %zu settings, %zu localized tables, %zu included files)\n",
                    arguments.output.c_str(), static_cast<unsigned long long>(report.totalBytes),
                    static_cast<unsigned long long>(report.launcherBytes), description.config.size(),
                    description.localized.size(), description.files.size());
    }
    return kExitOk;
}

// runko-msi.dll, the packages' custom action: beside runko-pack, else beside
// the launcher (the build puts it beside runko.exe).
bool findMsiActionDll(const BuildArguments& arguments, fs::path& dll, std::vector<Diagnostic>& diagnostics) {
    std::vector<fs::path> candidates;
    const fs::path program = programDirectory();
    if (!program.empty()) candidates.push_back(program / kMsiActionDllName);
    std::error_code ec;
    candidates.push_back(fs::absolute(fs::u8path(arguments.launcher), ec).parent_path() / kMsiActionDllName);
    std::string places;
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, ec)) {
            dll = candidate;
            return true;
        }
        places += (places.empty() ? "" : ", ") + candidate.u8string();
    }
    diagnostics.push_back({arguments.launcher, 0, 0,
                           std::string(kMsiActionDllName) +
                               ", the custom action of the package, is neither beside runko-pack nor beside the "
                               "launcher (looked at " +
                               places + ")"});
    return false;
}

bool endsWithMsi(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return tail == ".msi";
}

int runMsi(const ParsedCommand& parsed) {
    BuildArguments arguments = buildArguments(parsed);
    std::string error;
    if (!resolveLauncher(arguments, "msi", error)) return usageError(error);
    if (!endsWithMsi(arguments.output)) return usageError("the output of msi is a .msi file, not " + arguments.output);
    const std::string exeName = fs::u8path(arguments.output).stem().u8string() + ".exe";
    Description description;
    std::vector<Diagnostic> diagnostics;
    MsiInputs inputs;
    bool good = readBuildInputs(arguments, description, diagnostics);
    if (description.readable) good = prepareMsiInputs(description, exeName, inputs, diagnostics) && good;
    good = findMsiActionDll(arguments, inputs.actionDll, diagnostics) && good;
    if (!good) return failedBuild(arguments, diagnostics);
    const MsiCompiler compiler = findMsiCompiler();
    if (compiler.kind == MsiCompiler::Kind::None) {
        diagnostics.push_back({"runko-pack", 0, 0, missingCompilerMessage()});
        return failedBuild(arguments, diagnostics);
    }
    MsiWorkFolder work;
    BuildReport report;
    const fs::path output = fs::u8path(arguments.output);
    if (!work.create(output, workFolderFiles(exeName), diagnostics)) return failedBuild(arguments, diagnostics);
    inputs.exeSource = work.path() / fs::u8path(exeName);
    const fs::path msi = work.path() / kWorkPackageName;
    std::error_code ec;
    const bool built =
        writePackage(description, arguments.launcher, inputs.exeSource.u8string(), report, diagnostics) &&
        compileMsi(inputs, compiler, work.path(), msi, diagnostics) && work.moveOut(msi, output, ec);
    if (!built) {
        if (ec) diagnostics.push_back({arguments.output, 0, 0, "cannot move the package into place: " + ec.message()});
        return failedBuild(arguments, diagnostics);
    }
    printDiagnostics(diagnostics);  // the warnings
    if (report.droppedSignature) {
        std::fprintf(stderr,
                     "runko-pack: note: the launcher %s was signed; its signature does not cover the package and was "
                     "left out: %s in %s is not signed; sign %s\n",
                     arguments.launcher.c_str(), exeName.c_str(), arguments.output.c_str(), arguments.output.c_str());
    }
    if (!arguments.quiet) {
        std::printf(
            "wrote %s: %s %s by %s, service %s (%s), %zu files beside %s; upgrade code {%s}, product code {%s}\n",
            arguments.output.c_str(), inputs.installer.productName.c_str(), inputs.installer.version.c_str(),
            inputs.installer.manufacturer.c_str(), inputs.serviceName.c_str(),
            inputs.startsAutomatically ? "started after installation" : "not started by the installation",
            inputs.files.size(), exeName.c_str(), inputs.installer.upgradeCode.c_str(), inputs.productCode.c_str());
    }
    return kExitOk;
}

int runInit(const ParsedCommand& parsed) {
    InitRequest request;
    request.jar = parsed.operand;
    request.output = parsed.value("--output");
    request.mainClass = parsed.value("--main-class");
    request.followAbsoluteClassPath = parsed.flag("--follow-absolute-class-path");
    request.noClassPath = parsed.flag("--no-class-path");
    InitResult result;
    std::vector<Diagnostic> diagnostics;
    if (!writeStarterDescription(request, result, diagnostics)) {
        printDiagnostics(diagnostics);
        std::fprintf(stderr, "runko-pack: %s not written\n",
                     result.output.empty() ? "description" : result.output.c_str());
        return kExitFailed;
    }
    printDiagnostics(diagnostics);  // the warnings
    std::printf("wrote %s: main class %s, %zu included jar%s\n", result.output.c_str(), result.mainClass.c_str(),
                result.jars, result.jars == 1 ? "" : "s");
    return kExitOk;
}

int runShow(const ParsedCommand& parsed) {
    format::DecodedOverlay overlay;
    std::string error;
    if (!pack::decodeOverlayFile(parsed.operand, overlay, error)) {
        std::fprintf(stderr, "runko-pack: %s\n", error.c_str());
        return kExitFailed;
    }
    std::cout << showPackage(overlay, parsed.operand);
    return std::cout.flush() ? kExitOk : kExitFailed;
}

const char* typeText(const Setting& setting) {
    switch (setting.type) {
        case SettingType::Text:
        case SettingType::Utf8Text:
            return "string";
        case SettingType::Bool:
            return "boolean";
        case SettingType::Integer:
            return "integer";
        case SettingType::Flavour:
            return "\"r\" or \"o\"";
        case SettingType::Named:
            return setting.integerToo ? "name or integer" : "name";
        case SettingType::List:
            return "array of strings";
        case SettingType::PathEntries:
            return "array of path entries";
        case SettingType::SearchSequence:
            return "array of locations";
        case SettingType::RecoveryActions:
            return "array of actions";
        case SettingType::ByteSize:
            return "size (\"10 MB\")";
    }
    return "";
}

std::string defaultText(const Setting& setting) {
    if (!setting.defaultValue) return "";
    if (setting.type == SettingType::Bool)
        return std::string(" (default ") + (std::string(setting.defaultValue) == "1" ? "true" : "false") + ")";
    if (const NamedValue* named = namedValueFor(setting, setting.defaultValue)) {
        return std::string(" (default \"") + named->name + "\")";
    }
    return std::string(" (default \"") + setting.defaultValue + "\")";
}

int runSettings() {
    std::printf("Settings (section.name, key, type, meaning):\n");
    for (const Setting& setting : settings()) {
        const std::string meaning = setting.renamedTo
                                        ? std::string("former name of ") + setting.renamedTo + ", still read"
                                        : setting.meaning + defaultText(setting);
        std::printf("%-36s %6d  %-22s %s\n", setting.fullName().c_str(), setting.key, typeText(setting),
                    meaning.c_str());
        if (setting.renamedTo || !setting.names) continue;
        for (const NamedValue& value : *setting.names) {
            std::printf("%-36s %6s  %-22s %s\n", "", "",
                        ("\"" + std::string(value.name) + "\" (" + value.stored + ")").c_str(), value.meaning);
        }
    }
    std::printf("%-36s %6s  %-22s %s\n", kDescriptionSetting, "20017", "string", "service description (a message)");
    std::printf("%-36s %6s  %-22s %s\n", kVersionOptions, "10200+", "array of tables",
                "VM options for some Java versions: versions, options");
    std::printf("%-36s %6s  %-22s %s\n", kIncludeRuntimeJar, "files", "boolean",
                "include runko-runtime.jar as an included file (default true)");
    std::printf("\nThe [installer] section, read by runko-pack msi only (not in the executable):\n");
    for (const InstallerSetting& setting : installerSettings()) {
        std::printf("%-36s %6s  %-22s %s\n", setting.name, "", setting.type, setting.meaning);
    }
    std::printf("\nMessages ([messages] \"ID\" = \"text\"; {0} is the message's argument):\n");
    for (const MessageMeaning& message : messageMeanings()) {
        std::printf("%6d  %s\n", message.id, message.meaning);
    }
    return kExitOk;
}

int runHelp(const ParsedCommand& parsed) {
    if (parsed.operand.empty()) {
        std::fputs(helpText().c_str(), stdout);
        return kExitOk;
    }
    const CommandSpec* command = findCommand(parsed.operand);
    if (!command) return usageError("no command " + parsed.operand);
    std::fputs(commandHelp(*command).c_str(), stdout);
    return kExitOk;
}

int runCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("no command given");
    const std::string& command = args[0];
    if (command == "-h" || command == "--help") return runHelp({});
    if (command == "--version") {
        std::printf("runko-pack %s (overlay format revision %u)\n", RUNKO_PACK_VERSION, kPackFormatRevision);
        return kExitOk;
    }
    const CommandSpec* spec = findCommand(command);
    if (!spec) return usageError("unknown command " + command);
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::fputs(commandHelp(*spec).c_str(), stdout);
            return kExitOk;
        }
    }
    ParsedCommand parsed;
    std::string error;
    if (!parseCommand(args, parsed, error)) return usageError(error);
    if (command == "build") return runBuild(parsed);
    if (command == "msi") return runMsi(parsed);
    if (command == "init") return runInit(parsed);
    if (command == "show") return runShow(parsed);
    if (command == "settings") return runSettings();
    return runHelp(parsed);
}

// Every failure ends with a message and exit code 1: a file system error
// or an allocation that fails (a hostile input) included.
int run(const std::vector<std::string>& args) {
    try {
        return runCommand(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "runko-pack: error: out of memory; an input is larger than runko-pack can hold\n");
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "runko-pack: error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "runko-pack: error: %s\n", e.what());
    }
    return kExitFailed;
}

}  // namespace

}  // namespace runko::pack

#ifdef _WIN32
// The arguments in UTF-16, handed on as UTF-8 (what the description's paths
// are), so that names outside the ANSI code page survive.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        args.push_back(runko::pack::utf16ToUtf8(std::u16string(arg.begin(), arg.end())));
    }
    return runko::pack::run(args);
}
#else
int main(int argc, char** argv) { return runko::pack::run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
