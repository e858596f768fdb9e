// The Java runtime chosen by the JVM search, as later steps need it.
#pragma once

#include <string>

namespace runko::jvmsearch {

// The selected runtime's home in 8-bit form: the directory of its java.exe
// followed by "\.."; empty while no runtime has been selected.
const std::string& jvmHome();
void setJvmHome(const std::string& home);

}  // namespace runko::jvmsearch
