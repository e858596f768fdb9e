// The settings the service code shares with the launch of its child: the
// output and error files with their rotation, the out-of-memory choice and
// the account. Each key is read here once; start-up hands the launch its copy.
#pragma once

#include <string>

namespace runko::service {

struct OutputFileSettings {
    bool passOutputFile = false;  // key 104: the output file is a launcher argument
    std::wstring outputFile;      // key 105, as configured (read only when passed)
    bool passErrorFile = false;   // key 102
    std::wstring errorFile;       // key 103, as configured (read only when passed)
    std::string rotationMaxSize;  // key 30040 (decimal bytes); empty: no rotation
    std::string rotationKeep;     // key 30041; empty: the default
};
OutputFileSettings readOutputFileSettings();

// Key 30050 is "exit": the JVM ends on OutOfMemoryError.
bool exitsOnOutOfMemory();

// Key 30022 as stored (format::accountKind classifies it).
std::string configuredAccount();

}  // namespace runko::service
