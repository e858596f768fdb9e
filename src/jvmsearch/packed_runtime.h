// A runtime shipped with jar files in pack200 form ("*.jar.pack" in lib and
// lib\ext) is unpacked with its own bin\unpack200.exe before it is examined,
// once per missing jar.
#pragma once

#include <string>

namespace runko::jvmsearch {

// Unpacks every packed jar of the home whose jar is missing; writes
// "Preparing JRE ...\n" to standard output before the first.
void prepareRuntime(const std::string& home);
void unpackPackedJars(const std::string& home, const std::string& subdirectory, bool& started);
// Runs unpack200 for one packed file and deletes it afterwards; a tool that
// cannot be started ends the process with message 1021.
void unpackJar(const std::string& home, const std::string& packedPath);

}  // namespace runko::jvmsearch
