/*
 * Builds one flat list whose front is positional: appendLauncherArguments writes a fixed block of
 * five strings, and assembleMainArguments puts the user's text behind it. Two kinds of
 * command-line elements are held back there because the VM option collection takes them instead.
 */
#include "launch/main_arguments_rules.h"

#include "config_keys.h"
#include "core/cmdline.h"

namespace runko::launch {
namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void appendLauncherArguments(const MainArgumentInputs& inputs, const FileArgument& fileArgument,
                             std::vector<std::wstring>& list) {
    list.push_back(format::isExecutableKind(inputs.executableKind, format::ExecutableKind::Windowed) ? L"true"
                                                                                                     : L"false");
    list.push_back((inputs.mainClassInModule ? L"/" : L"") + inputs.mainClass);
    // An error file that is not passed still takes its slot as an empty string, so the positions
    // behind it stay the same.
    list.push_back(inputs.passErrorFile ? fileArgument(inputs.errorFile) : std::wstring());
    list.push_back(inputs.passOutputFile ? fileArgument(inputs.outputFile) : std::wstring());
    list.push_back(inputs.fifthArgument ? L"true" : L"false");
}

std::vector<std::wstring> assembleMainArguments(const MainArgumentInputs& inputs,
                                                const std::vector<std::wstring>& arguments,
                                                const std::wstring& expandedProgramArguments,
                                                const FileArgument& fileArgument) {
    std::vector<std::wstring> texts;
    appendLauncherArguments(inputs, fileArgument, texts);
    // The first element goes in unfiltered, ahead of the program arguments; the loop below starts
    // at 1 so that it is not added twice.
    if (!arguments.empty()) texts.push_back(arguments.front());
    core::splitCommandLine(expandedProgramArguments, texts);
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (startsWith(argument, L"-Dsun.locale.formatasdefault=")) continue;  // used as VM options
        // With the flag off, "-Jx" reaches main unchanged.
        if (inputs.jArgumentsAreVmOptions && startsWith(argument, L"-J")) continue;
        texts.push_back(argument);
    }
    return texts;
}

}  // namespace runko::launch
