// Variable expansion in option texts, paths and arguments: a fixed sequence of
// literal replace-all operations, first the launcher variables ("%RUNKO_EXEDIR%",
// "${launcher:sys.jvmHome}", ...), then every environment variable in the form
// "${NAME}" and its upper-cased form. No parser, no escapes, no nesting; names
// not in the sequence stay as they are.
#pragma once

#include <string>

namespace runko::env {

// Replaces every occurrence of `name` by `value`, never searching inserted text
// again for the same name; logs one line per occurrence. Returns the count.
int replaceAll(std::string& text, const std::string& name, const std::string& value);
int replaceAllW(std::wstring& text, const std::wstring& name, const std::wstring& value);

// The value of "${launcher:sys.jvmHome}": the selected runtime's home, set by
// start-up once the JVM search has chosen one; empty until then. Expansion is
// asked for at every depth of the launch (VM options, arguments, environment,
// service names), so this one input is kept here rather than handed down.
void setJvmHome(const std::string& home);

// 8-bit form (file code page).
void expandVariables(std::string& text);
// UTF-16 form. With `widenedForm` directory values are their 8-bit forms widened,
// so the result converts back to 8-bit text without loss (JVM options); without
// it they are the true UTF-16 paths (file names, Java string arguments).
void expandVariablesW(std::wstring& text, bool widenedForm);

// Expansion reads the environment block again for every text that refers to
// an environment variable, since the launcher changes variables during start-up.
// While a SteadyEnvironment lives, it takes the block as it was when the
// (outermost) scope began: for a stretch of work that expands many texts and
// changes no variable, such as the VM options and the class path, whose cost
// then does not grow with the size of the environment. Scopes nest.
class SteadyEnvironment {
public:
    SteadyEnvironment();
    ~SteadyEnvironment();
    SteadyEnvironment(const SteadyEnvironment&) = delete;
    SteadyEnvironment& operator=(const SteadyEnvironment&) = delete;
};

}  // namespace runko::env
