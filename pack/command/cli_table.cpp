#include "cli_table.h"

#include <sstream>

namespace runko::pack {

namespace {

const char kExitCodes[] = "Exit codes: 0 success, 1 the description or an input is wrong, 2 wrong usage.\n";

std::string optionUsage(const OptionSpec& option) {
    std::string text = *option.shortName ? option.shortName : option.longName;
    if (option.value) text += std::string(" ") + option.value;
    if (!option.required) text = "[" + text + "]";
    if (option.repeatable) text += "...";
    return text;
}

std::string commandUsage(const CommandSpec& command) {
    std::string line = std::string("runko-pack ") + command.name;
    if (command.operand) {
        line +=
            command.operandOptional ? std::string(" [") + command.operand + "]" : std::string(" ") + command.operand;
    }
    for (const OptionSpec& option : command.options) {
        if (option.required) line += " " + optionUsage(option);
    }
    for (const OptionSpec& option : command.options) {
        if (!option.required) line += " " + optionUsage(option);
    }
    return line;
}

// The lines of a help text, each indented by `indent`.
std::string indented(const std::string& text, const std::string& indent) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out += indent + line + "\n";
    return out;
}

const OptionSpec* findOption(const CommandSpec& command, const std::string& name) {
    for (const OptionSpec& option : command.options) {
        if (name == option.longName || (*option.shortName && name == option.shortName)) return &option;
    }
    return nullptr;
}

}  // namespace

// The options build and msi share: msi builds the executable as build does.
const OptionSpec kRuntimeJarOption = {
    "",    "--runtime-jar",
    "JAR", false,
    false, "the runko-runtime.jar to include (default: the one beside runko-pack,\nelse beside the launcher)"};
const OptionSpec kIncludeOption = {"",
                                   "--include",
                                   "NAME=FILE",
                                   true,
                                   false,
                                   "packs FILE (relative to the current folder) as the included file NAME,\n"
                                   "behind the description's own [[files]]"};
const OptionSpec kStrictOption = {"", "--strict", nullptr, false, false, "counts warnings as errors"};
const OptionSpec kQuietOption = {"-q", "--quiet", nullptr, false, false, "prints nothing on success"};

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"build",
         "DESCRIPTION.toml",
         false,
         {
             {"-o", "--output", "OUTPUT.EXE", false, true, "the executable to write (replaced if it exists)"},
             {"-l", "--launcher", "RUNKO.EXE", false, false,
              "the runko.exe to package (an overlay it already carries is replaced);\n"
              "default: the runko.exe beside runko-pack"},
             kRuntimeJarOption,
             kIncludeOption,
             kStrictOption,
             kQuietOption,
         },
         "Reads the service description (TOML) and writes the packaged executable.",
         "The output is the launcher's image followed by the configuration overlay, the\n"
         "included files and the trailer. It appears only when it is complete; a\n"
         "description with errors leaves no file behind. Included sources are relative\n"
         "to the description's folder."},
        {"msi",
         "DESCRIPTION.toml",
         false,
         {
             {"-o", "--output", "APP.MSI", false, true,
              "the Windows Installer package to write (replaced if it exists); the\n"
              "executable in it is named after it (APP.exe)"},
             {"-l", "--launcher", "RUNKO.EXE", false, false,
              "the runko.exe to package; default: the runko.exe beside runko-pack"},
             kRuntimeJarOption,
             kIncludeOption,
             kStrictOption,
             kQuietOption,
         },
         "Builds the executable as build does and a Windows Installer package of the service.",
         "The package comes from the description's [installer] section: per-machine, x64,\n"
         "into Program Files; the service is registered by the executable's own /install\n"
         "and removed by its /uninstall. Needs wixl (Debian: wixl and msitools) or, on\n"
         "Windows, the WiX v3 tools candle and light on PATH."},
        {"init",
         "APP.JAR",
         false,
         {
             {"-o", "--output", "DESCRIPTION.toml", false, false,
              "the description to write (default service.toml); never replaced"},
             {"", "--main-class", "CLASS", false, false, "the class to start instead of the manifest's Main-Class"},
             {"", "--follow-absolute-class-path", nullptr, false, false,
              "packs the jars that absolute Class-Path entries name and that exist\n"
              "here (by default they are left out with a warning)"},
             {"", "--no-class-path", nullptr, false, false, "follows no Class-Path entry: packs the jar alone"},
         },
         "Writes a commented starter description for an application jar, from its manifest.",
         "The jar and the jars its Class-Path names beside it are packed; the description\n"
         "names them relative to its own folder and builds as it is written. Network,\n"
         "rooted and \"..\" entries are never opened."},
        {"show", "PACKAGED.EXE", false, {}, "Prints what a packaged executable holds, as a service description.", ""},
        {"settings",
         nullptr,
         false,
         {},
         "Lists every named setting with its key, type and meaning, and the messages.",
         ""},
        {"help", "COMMAND", true, {}, "Prints this help, or the help of one command.", ""},
    };
    return table;
}

const CommandSpec* findCommand(const std::string& name) {
    for (const CommandSpec& command : commandTable()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

std::string ParsedCommand::value(const char* longName) const {
    auto found = values.find(longName);
    return found == values.end() || found->second.empty() ? "" : found->second.back();
}

std::vector<std::string> ParsedCommand::all(const char* longName) const {
    auto found = values.find(longName);
    return found == values.end() ? std::vector<std::string>() : found->second;
}

bool parseCommand(const std::vector<std::string>& args, ParsedCommand& parsed, std::string& error) {
    parsed = ParsedCommand{};
    parsed.command = args.empty() ? nullptr : findCommand(args[0]);
    if (!parsed.command) {
        error = args.empty() ? "no command given" : "unknown command " + args[0];
        return false;
    }
    const CommandSpec& command = *parsed.command;
    bool hasOperand = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const OptionSpec* option = findOption(command, name);
            if (!option || (!option->value && equals != std::string::npos)) {
                error = "unknown option " + arg + " for " + command.name;
                return false;
            }
            std::vector<std::string>& values = parsed.values[option->longName];
            if (!option->value) {
                values.push_back("");
                continue;
            }
            if (!option->repeatable && !values.empty()) {
                error = std::string(option->longName) + " given twice";
                return false;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty()) {
                error = arg + " needs " + option->value;
                return false;
            }
            values.push_back(value);
        } else if (!command.operand) {
            error = std::string(command.name) + " takes no " + (hasOperand ? "more " : "") + "argument (" + arg + ")";
            return false;
        } else if (hasOperand) {
            error =
                std::string(command.name) + " takes one " + command.operand + " (" + parsed.operand + ", " + arg + ")";
            return false;
        } else {
            parsed.operand = arg;
            hasOperand = true;
        }
    }
    if (command.operand && !command.operandOptional && !hasOperand) {
        error = std::string(command.name) + " needs " + command.operand;
        return false;
    }
    for (const OptionSpec& option : command.options) {
        if (option.required && !parsed.flag(option.longName)) {
            error = std::string(command.name) + " needs " + option.longName + " " + option.value;
            return false;
        }
    }
    return true;
}

std::string usageText() {
    std::string text;
    const char* lead = "usage: ";
    for (const CommandSpec& command : commandTable()) {
        text += lead + commandUsage(command) + "\n";
        lead = "       ";
    }
    return text + lead + "runko-pack --help | --version\n";
}

std::string commandHelp(const CommandSpec& command) {
    std::string text = commandUsage(command) + "\n" + indented(command.summary, "    ");
    if (*command.details) text += indented(command.details, "    ");
    for (const OptionSpec& option : command.options) {
        std::string names = std::string(*option.shortName ? std::string(option.shortName) + ", " : "    ") +
                            option.longName + (option.value ? std::string(" ") + option.value : "");
        if (option.repeatable) names += " (repeatable)";
        text += "    " + names + "\n" + indented(option.help, "          ");
    }
    return text;
}

std::string helpText() {
    std::string text = "runko-pack packages a Java application as a Windows service executable.\n\nCommands:\n";
    for (const CommandSpec& command : commandTable()) text += "\n" + commandHelp(command);
    return text + "\n  --help prints this help; --version prints the version.\n" + kExitCodes +
           "The settings are described in docs/runko-pack.md.\n";
}

}  // namespace runko::pack
