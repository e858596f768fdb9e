// VM options lines and version conditions on any texts (split at zero bytes:
// a line, a condition, a version): a trimmed line has no white space at its
// ends, a classified line's value is the end of the line, a pattern matches
// itself, and every condition is decided.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "launch/vmoptions_rules.h"

namespace {

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::wstring widenBytes(const std::string& text) {
    std::wstring wide;
    for (char c : text) wide += wchar_t(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace runko::launch;
    using runko::fuzz::check;
    std::vector<std::string> texts = runko::fuzz::narrowParts(data, size);
    texts.resize(3);
    const std::string trimmed = trimmedOptionLine(texts[0]);
    check(trimmed.empty() || (!isTrimmedSpace(trimmed.front()) && !isTrimmedSpace(trimmed.back())),
          "a trimmed line has no white space at its ends");
    const std::wstring line = widenBytes(trimmed);
    const OptionLine option = classifyOptionLine(line);
    check(option.value.size() <= line.size() &&
              line.compare(line.size() - option.value.size(), std::wstring::npos, option.value) == 0,
          "the value is the end of the line");
    check(matchWildcard(texts[1].c_str(), texts[1].c_str()), "a pattern matches its own text");
    const VersionConditionResult result = evaluateVersionCondition(texts[1], texts[2]);
    if (result.form == VersionConditionResult::Form::Malformed) check(!result.matched, "a malformed condition fails");
    majorJavaVersion(texts[2]);
    return 0;
}
