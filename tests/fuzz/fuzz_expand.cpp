// Variable expansion on any texts (the text, a zero byte, the environment
// block), in both text forms: it ends, and a text that names no
// variable stays as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "env/expand_rules.h"
#include "fuzz_input.h"

namespace {

template <typename Str>
bool namesNoVariable(const Str& text) {
    return text.find('%') == Str::npos && text.find('$') == Str::npos;
}

template <typename Str>
void expandAndCheck(Str text, const Str& block, const runko::env::ExpansionValues<Str>& values) {
    const Str original = text;
    const runko::env::EnvironmentTable<Str> environment(block);
    int replacements = 0;
    runko::env::expandWith<Str>(
        text, values, [&environment]() -> const runko::env::EnvironmentTable<Str>& { return environment; },
        [&replacements](const Str&, const Str&) { ++replacements; });
    if (namesNoVariable(original)) runko::fuzz::check(text == original && replacements == 0, "nothing to expand");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text, a zero byte, then the environment block as it is.
    const std::string input = runko::fuzz::narrowText(data, size);
    const size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    const std::string block = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    runko::env::ExpansionValues<std::string> values{"C:\\app\\", "C:\\tmp\\runko1\\", ";", "C:\\jdk", "C:\\tmp\\"};
    expandAndCheck(text, block, values);

    runko::env::ExpansionValues<std::wstring> wideValues{L"C:\\app\\", L"C:\\tmp\\runko1\\", L";", L"C:\\jdk",
                                                         L"C:\\tmp\\"};
    expandAndCheck(std::wstring(text.begin(), text.end()), std::wstring(block.begin(), block.end()), wideValues);
    return 0;
}
