// Turning a fuzz input into the texts the launcher's rules take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace runko::fuzz {

// Two bytes per character, as UTF-16 text arrives on Windows (on Linux a
// wchar_t is wider, so every value of a UTF-16 unit can occur).
inline std::wstring wideText(const uint8_t* data, size_t size) {
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2) text += wchar_t(data[i] | data[i + 1] << 8);
    return text;
}

inline std::string narrowText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input split at zero bytes: several texts from one input.
inline std::vector<std::string> narrowParts(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back() += char(data[i]);
        }
    }
    return parts;
}

// A broken promise of the code under test: reported and ended like a crash, so
// libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) broken(what);
}

}  // namespace runko::fuzz
