// Showing an error text to the user and the orderly fatal exit. The texts come
// from above (the message lookup lives with the configuration); this layer only
// shows them and ends the process.
#pragma once

#include <string>

namespace runko::diag {

enum class ErrorDisplay { Dialog, Console };  // Dialog: a message box

// Starts as Dialog; the second overlay pass switches it to Console unless
// the executable kind is 1 or 5.
void setErrorDisplay(ErrorDisplay mode);
ErrorDisplay errorDisplay();

// Shows a text (with "\n\nLog: <log file>" when the log is on) in a message box
// with the caption, or on the console, by the error display mode.
void displayError(const std::wstring& text, const std::wstring& caption);

// A clean-up action of the fatal exit. Actions are run in the order they were
// added, each once; whoever creates something the exit must remove (the private
// temporary directory) adds its action when it creates it.
using ExitAction = void (*)();
void addExitAction(ExitAction action);

// Runs the exit actions, flushes standard output, then ends the process.
[[noreturn]] void exitLauncher(int exitCode);

}  // namespace runko::diag
