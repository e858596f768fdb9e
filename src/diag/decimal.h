#pragma once
// Numbers in UTF-16 text.
#include <string>

namespace runko::diag {

// The decimal digits of an integer as UTF-16, the text std::to_wstring writes.
// std::to_wstring formats through the C runtime's wide printf, which alone would
// bring a whole wide formatter into the launcher's image; std::to_string writes
// integers itself, and its digits widen one to one.
template <typename Integer>
std::wstring wideDecimal(Integer value) {
    const std::string digits = std::to_string(value);
    return std::wstring(digits.begin(), digits.end());
}

}  // namespace runko::diag
