/*
 * One function-local static holds the chosen runtime for the whole process; recordJvmSelection
 * fills in home and version together, and the accessors hand out references into it.
 */
#include "jvmsearch/jvm_selection.h"

#include "jvmsearch/java_exe.h"

namespace runko::jvmsearch {

JvmSelection& jvmSelection() {
    static JvmSelection selection;
    return selection;
}

const std::string& jvmHome() { return jvmSelection().home; }

void recordJvmSelection(const std::string& executablePath, const std::string& versionText) {
    jvmSelection().home = executablePath.substr(0, javaBinDirLength(executablePath)) + "\\..";
    jvmSelection().version = versionText;
}

}  // namespace runko::jvmsearch
