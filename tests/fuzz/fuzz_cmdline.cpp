// Command-line splitting on any UTF-16 text: no element holds more than the
// line, and a line without quotes splits into its blank-separated words.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "fuzz_input.h"

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The words of a line without quotes; leading blanks give an empty first word.
std::vector<std::wstring> blankSeparatedWords(const std::wstring& line) {
    std::vector<std::wstring> words;
    size_t pos = 0;
    if (!line.empty() && isBlank(line[0])) {
        words.emplace_back();
        while (pos < line.size() && isBlank(line[pos])) ++pos;
    }
    while (pos < line.size()) {
        std::wstring word;
        while (pos < line.size() && !isBlank(line[pos])) word += line[pos++];
        words.push_back(word);
        while (pos < line.size() && isBlank(line[pos])) ++pos;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using runko::fuzz::check;
    const std::wstring line = runko::fuzz::wideText(data, size);
    std::vector<std::wstring> elements;
    runko::core::splitCommandLine(line, elements);
    size_t characters = 0;
    for (const std::wstring& element : elements) characters += element.size();
    check(characters <= line.size(), "the elements hold no more characters than the line");
    if (line.find(L'"') == std::wstring::npos) {
        check(elements == blankSeparatedWords(line), "a line without quotes splits at its blanks");
    }
    return 0;
}
