#include "environment_block.h"

namespace runko::format {

EnvironmentLines splitEnvironmentBlock(const std::string& stored) {
    EnvironmentLines lines;
    size_t start = 0;
    for (size_t number = 1; start < stored.size(); ++number) {
        size_t end = stored.find(kEnvironmentSeparator, start);
        if (end == std::string::npos) end = stored.size();
        std::string line = stored.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            lines.faults.push_back({EnvironmentLineFault::Kind::NoEquals, number, std::move(line)});
        } else if (equals == 0) {
            lines.faults.push_back({EnvironmentLineFault::Kind::EmptyName, number, std::move(line)});
        } else {
            lines.variables.push_back({line.substr(0, equals), line.substr(equals + 1)});
        }
    }
    return lines;
}

}  // namespace runko::format
