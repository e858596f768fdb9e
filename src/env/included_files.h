// Extraction of the files packed behind the overlay's tables into the private
// temporary directory, keeping their relative names.
#pragma once

#include <string>

#include "env/env_inputs.h"

namespace runko::env {

enum class ExtractResult { Ok = 0, ReadFailed = 1, WriteFailed = 2, RefusedName = 3 };

// With createPrivateDirectory the private temporary directory is created first
// (only when there is at least one included file). A file that cannot be created
// ends the process with message 1009 and "11"; read and write failures and a
// name that would leave the private directory are returned, and the caller
// ends the process with message 1009 and "16".
ExtractResult extractIncludedFiles(const EnvironmentInputs& inputs, bool createPrivateDirectory);

// Whether an included file's name stays inside the private directory and
// names a plain file there: relative, no drive or stream (":"), no empty, "."
// or ".." part (with "\" or "/" between parts), no part ending in a dot or
// blank (Windows drops those, so "..." or ".. " would climb), no device name
// (CON, NUL, COM1, CONOUT$, ..., also with an extension), no characters
// Windows refuses in file names. runko-pack refuses the same names.
bool isConfinedIncludedName(const std::string& name);

}  // namespace runko::env
