// runko-pack's command line as one table: it drives the parsing, the usage
// line and the help of each command, so that none of them can leave out what
// the others know. A command is a row; adding one adds its parsing and help.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace runko::pack {

struct OptionSpec {
    const char* shortName;  // "-o", or "" when there is none
    const char* longName;   // "--output"
    const char* value;      // the value's name in the help ("FILE"), nullptr for a flag
    bool repeatable;
    bool required;
    const char* help;  // may hold "\n" for more lines
};

struct CommandSpec {
    const char* name;
    const char* operand;  // "DESCRIPTION.toml"; nullptr when the command takes none
    bool operandOptional;
    std::vector<OptionSpec> options;
    const char* summary;  // one line of what it does
    const char* details;  // more lines, or ""
};

const std::vector<CommandSpec>& commandTable();
const CommandSpec* findCommand(const std::string& name);

struct ParsedCommand {
    const CommandSpec* command = nullptr;
    std::string operand;
    std::map<std::string, std::vector<std::string>> values;  // by long name, in the order given

    bool flag(const char* longName) const { return values.count(longName) != 0; }
    std::string value(const char* longName) const;  // the last one given, "" when none
    std::vector<std::string> all(const char* longName) const;
};

// Parses the arguments of `args[0]`'s command: "--name value", "--name=value",
// "-o value"; false with `error` for an unknown option, a missing value, a
// missing or extra operand or a missing required option.
bool parseCommand(const std::vector<std::string>& args, ParsedCommand& parsed, std::string& error);

// "usage: runko-pack build DESCRIPTION.toml -o OUTPUT.EXE [--launcher RUNKO.EXE] ..." for every command.
std::string usageText();
// The whole help: every command with its options, the exit codes.
std::string helpText();
// The help of one command.
std::string commandHelp(const CommandSpec& command);

}  // namespace runko::pack
