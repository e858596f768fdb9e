// Cutting a description value into its parts at a separator (";" lists,
// dotted names).
#pragma once

#include <string>
#include <vector>

namespace runko::pack {

// Every part, empty ones included: "a;;b" has three parts, "" has one.
inline std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The parts that are not empty.
inline std::vector<std::string> nonEmptyPartsAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (std::string& part : splitAt(text, separator)) {
        if (!part.empty()) parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace runko::pack
