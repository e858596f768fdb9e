// Changes to the process environment made before the JVM is loaded into this
// process (it inherits them, as do child processes started afterwards).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "env/env_inputs.h"

namespace runko::env {

// The Java options variables the launcher can take away, in this order.
inline constexpr const char* kJavaOptionVariables[] = {"_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS"};

// PATH keeps only its entries inside the Windows directory (start-up calls it
// when the package asks, key 10010).
void reducePath();
// PATH entries that begin with the Windows directory (case-insensitive prefix).
std::wstring pathEntriesInside(const std::wstring& path, const std::wstring& windowsDirectory);

// Removes the Java options variables from the process environment block, the
// runtime library's copy and, when loaded, ucrtbase.dll's copy.
void clearJavaOptionVariables();

// Puts the native library directories (expanded and resolved) in front of
// PATH, in the environment block and the runtime library's copy; with DLL
// directories, each is registered as a DLL search directory too.
void prependNativeLibraryPath(const EnvironmentInputs& inputs);

// Registers a DLL search directory (callers do so when the package asks, key
// 154); the cookie is 0 when nothing was added.
void* addDllDirectory(const std::string& directory);
void removeDllDirectory(void* cookie);

// Sets the application's variables ("NAME=value" lines),
// each value expanded as VM options are, all expanded before the first is set.
void applyApplicationEnvironment(const EnvironmentInputs& inputs);
// The (name, value) pairs of the stored lines, widened; a line without "=" or
// with an empty name is skipped with a log line.
std::vector<std::pair<std::wstring, std::wstring>> applicationVariables(const std::string& stored);

// Sets a variable in the runtime library's copy of the environment (what
// getenv sees); an empty value removes it there.
void setRuntimeVariable(const std::string& name, const std::string& value);
// The same in UTF-16, for values such as PATH whose entries may lie outside
// the ANSI code page: the runtime library's UTF-16 copy keeps them intact.
void setRuntimeVariableW(const std::wstring& name, const std::wstring& value);

}  // namespace runko::env
