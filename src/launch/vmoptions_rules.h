// The text rules of VM options, free of system calls: what an option line is,
// how a line of a VM options file is trimmed, and the version conditions of the
// version-specific entries.
#pragma once

#include <string>

namespace runko::launch {

// An option line is an include of a further file, one of three class path
// directives, or a plain VM option; `value` is the text behind the directive
// (the whole line for a plain option).
enum class OptionLineKind { Include, ClassPathOverride, ClassPathPrefix, ClassPathSuffix, Option };
struct OptionLine {
    OptionLineKind kind = OptionLineKind::Option;
    std::wstring value;
};
OptionLine classifyOptionLine(const std::wstring& line);

// A line as read from a file: trailing line ends first, then white space on
// both sides.
std::string trimmedOptionLine(std::string line);

// "*" any run, "?" any one character, everything else itself (case-sensitive);
// the pattern must cover the whole text.
bool matchWildcard(const char* pattern, const char* text);

// The major Java version: the first version component, or the second when the
// first is 1 and a second exists; -1 without components.
int majorJavaVersion(const std::string& version);

// A condition "*<pattern>" against the whole version, or "min-max" against its
// major version (each bound its leading digits, none giving 0); anything else is
// malformed and matches nothing. `shown` is what the log names: the condition,
// or for a range the part before the dash.
struct VersionConditionResult {
    enum class Form { Wildcard, Range, Malformed } form = Form::Malformed;
    bool matched = false;
    int minimum = 0, maximum = 0, major = -1;  // for a range
    std::string shown;
};
VersionConditionResult evaluateVersionCondition(const std::string& condition, const std::string& version);

}  // namespace runko::launch
