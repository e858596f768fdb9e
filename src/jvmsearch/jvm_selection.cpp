#include "jvmsearch/jvm_selection.h"

namespace runko::jvmsearch {

JvmSelection& jvmSelection() {
    static JvmSelection selection;
    return selection;
}

const std::string& jvmHome() { return jvmSelection().home; }
void setJvmHome(const std::string& home) { jvmSelection().home = home; }

}  // namespace runko::jvmsearch
