// Extraction of the files packed behind the overlay's tables into the private
// temporary directory, keeping their relative names.
#pragma once

namespace runko::env {

enum class ExtractResult { Ok = 0, ReadFailed = 1, WriteFailed = 2 };

// With createPrivateDirectory the private temporary directory is created first
// (only when there is at least one included file). A file that cannot be created
// ends the process with message 1009 and "11"; read and write failures are
// returned, and the caller ends the process with message 1009 and "16".
ExtractResult extractIncludedFiles(bool createPrivateDirectory);

}  // namespace runko::env
