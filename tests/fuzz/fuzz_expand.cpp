// Variable expansion on any texts (split at zero bytes: the text, then
// environment entries), in both text forms: it ends, and a text that names no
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
void expandAndCheck(Str text, const std::vector<Str>& environment, const runko::env::ExpansionValues<Str>& values) {
    const Str original = text;
    int replacements = 0;
    runko::env::expandWith<Str>(text, values, environment, [&replacements](const Str&, const Str&) { ++replacements; });
    if (namesNoVariable(original)) runko::fuzz::check(text == original && replacements == 0, "nothing to expand");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = runko::fuzz::narrowParts(data, size);
    const std::vector<std::string> environment(parts.begin() + 1, parts.end());
    runko::env::ExpansionValues<std::string> values{"C:\\app\\", "C:\\tmp\\runko1\\", ";", "C:\\jdk", "C:\\tmp\\"};
    expandAndCheck(parts[0], environment, values);

    std::vector<std::wstring> wideEnvironment;
    for (const std::string& entry : environment) wideEnvironment.emplace_back(entry.begin(), entry.end());
    runko::env::ExpansionValues<std::wstring> wideValues{L"C:\\app\\", L"C:\\tmp\\runko1\\", L";", L"C:\\jdk",
                                                         L"C:\\tmp\\"};
    expandAndCheck(std::wstring(parts[0].begin(), parts[0].end()), wideEnvironment, wideValues);
    return 0;
}
