#include "jvmsearch/jvm_selection.h"

namespace runko::jvmsearch {
namespace {

std::string& home() {
    static std::string value;
    return value;
}

}  // namespace

const std::string& jvmHome() { return home(); }
void setJvmHome(const std::string& value) { home() = value; }

}  // namespace runko::jvmsearch
