// The argument array of the launcher class's main, free of system calls: the
// five launcher arguments, the first command-line element, the configured
// program arguments and the remaining command-line elements.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runko::launch {

// What the main argument array is built from.
struct MainArgumentInputs {
    int executableKind = 0;               // key 107
    std::wstring mainClass;               // key 122
    bool mainClassInModule = false;       // key 133
    bool passErrorFile = false;           // key 102
    std::wstring errorFile;               // key 103, as configured
    bool passOutputFile = false;          // key 104
    std::wstring outputFile;              // key 105, as configured
    bool fifthArgument = false;           // key 106
    std::wstring programArguments;        // key 124, as configured
    bool jArgumentsAreVmOptions = false;  // key 125
    char flavour = 0;
};

// Makes an error or output file argument of its configured name.
using FileArgument = std::function<std::wstring(const std::wstring& configured)>;

// The five launcher arguments: executable kind, main class, error file, output
// file, fifth flag.
void appendLauncherArguments(const MainArgumentInputs& inputs, const FileArgument& fileArgument,
                             std::vector<std::wstring>& list);

// The launcher arguments, the first element of the argument list, the program
// arguments (expanded by the caller) split like a command line, and the rest of
// the argument list without the elements the VM options have used.
std::vector<std::wstring> assembleMainArguments(const MainArgumentInputs& inputs,
                                                const std::vector<std::wstring>& arguments,
                                                const std::wstring& expandedProgramArguments,
                                                const FileArgument& fileArgument);

}  // namespace runko::launch
