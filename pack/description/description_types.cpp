#include "description_types.h"

namespace runko::pack {

std::string formatDiagnostic(const Diagnostic& d) {
    std::string text = d.file;
    if (d.line > 0) text += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    return text + (d.warning ? ": warning: " : ": error: ") + d.text;
}

}  // namespace runko::pack
