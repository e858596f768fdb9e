#include "core/cmdline.h"

namespace runko::core {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Reads one element starting at `pos`; returns where the next one begins.
size_t readElement(const std::wstring& line, size_t pos, std::wstring& element) {
    bool insideQuotes = false;
    bool ended = false;
    wchar_t previous = 0;
    for (; pos < line.size(); ++pos) {
        const wchar_t c = line[pos];
        if (isBlank(c)) {
            if (insideQuotes) {
                element += c;
            } else {
                ended = true;
            }
        } else if (c == L'"') {
            if (ended) return pos;
            if (previous == L'"' && !insideQuotes) {
                // Two quotes right after a closing quote: one literal quote.
                element += L'"';
                insideQuotes = true;
            } else {
                insideQuotes = !insideQuotes;
            }
        } else {
            if (ended) return pos;
            element += c;
        }
        previous = c;
    }
    return pos;
}

}  // namespace

void splitCommandLine(const std::wstring& commandLine, std::vector<std::wstring>& elements) {
    size_t pos = 0;
    while (pos < commandLine.size()) {
        std::wstring element;
        pos = readElement(commandLine, pos, element);
        elements.push_back(std::move(element));
    }
}

}  // namespace runko::core
