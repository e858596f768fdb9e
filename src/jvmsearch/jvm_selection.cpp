#include "jvmsearch/jvm_selection.h"

#include "jvmsearch/java_exe.h"

namespace runko::jvmsearch {
namespace {

struct Selection {
    std::string home;
    std::string version;
    std::string binDirectory;
    bool oldRuntimeMinimum = false;
    bool fromPreviousInstallation = false;
    CreateJavaVmEntry createJavaVm = nullptr;
};

Selection& selection() {
    static Selection value;
    return value;
}

}  // namespace

const std::string& jvmHome() { return selection().home; }
void setJvmHome(const std::string& value) { selection().home = value; }

const std::string& selectedJavaVersion() { return selection().version; }

void recordJvmSelection(const std::string& executablePath, const std::string& versionText) {
    selection().home = executablePath.substr(0, javaBinDirLength(executablePath)) + "\\..";
    selection().version = versionText;
}

bool oldRuntimeMinimum() { return selection().oldRuntimeMinimum; }
void setOldRuntimeMinimum(bool value) { selection().oldRuntimeMinimum = value; }

bool fromPreviousInstallation() { return selection().fromPreviousInstallation; }
void setFromPreviousInstallation(bool value) { selection().fromPreviousInstallation = value; }

const std::string& jvmBinDirectory() { return selection().binDirectory; }
void setJvmBinDirectory(const std::string& directory) { selection().binDirectory = directory; }

CreateJavaVmEntry createJavaVmEntry() { return selection().createJavaVm; }
void setCreateJavaVmEntry(CreateJavaVmEntry entry) { selection().createJavaVm = entry; }

}  // namespace runko::jvmsearch
