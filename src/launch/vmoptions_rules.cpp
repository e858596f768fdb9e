/*
 * Decides on text alone, without files, logging or shared state, so results depend on the
 * arguments only. One half turns raw lines into classified options; the other judges version
 * conditions, where evaluateVersionCondition picks the form and then relies on matchWildcard or on
 * majorJavaVersion with two parsed bounds.
 */
#include "launch/vmoptions_rules.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include "java_version.h"

namespace runko::launch {
namespace {

struct Directive {
    const wchar_t* text;
    OptionLineKind kind;
};
// The space at the end of each text keeps "-classpath " from matching "-classpath/p x", so the
// order of the entries does not matter. A bare "-classpath" matches none and stays a plain option.
constexpr Directive kDirectives[] = {
    {L"-include-options ", OptionLineKind::Include},
    {L"-classpath ", OptionLineKind::ClassPathOverride},
    {L"-classpath/p ", OptionLineKind::ClassPathPrefix},
    {L"-classpath/a ", OptionLineKind::ClassPathSuffix},
};

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal number from the leading digits; none gives 0.
int leadingNumber(const std::string& text) {
    long long value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at every digit keeps the product within long long however many digits follow:
        // "17+" gives 17, "99999999999" gives INT_MAX.
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

}  // namespace

OptionLine classifyOptionLine(const std::wstring& line) {
    for (const Directive& directive : kDirectives) {
        if (line.rfind(directive.text, 0) == 0) return {directive.kind, line.substr(wcslen(directive.text))};
    }
    return {OptionLineKind::Option, line};
}

std::string trimmedOptionLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t begin = 0;
    while (begin < line.size() && isTrimmedSpace(line[begin])) ++begin;
    size_t end = line.size();
    while (end > begin && isTrimmedSpace(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

// Greedy, going back only to the last "*": each "*" first takes nothing and then
// one character more whenever the rest fails. Trying every split of every "*"
// instead takes exponential time on patterns such as "*1*1*1*1*1*1*x".
bool matchWildcard(const char* pattern, const char* text) {
    const char* afterStar = nullptr;  // the pattern behind the last "*" seen
    const char* starText = nullptr;   // where the text stood when that "*" was reached
    while (*text) {
        if (*pattern == '*') {
            afterStar = ++pattern;
            starText = text;
        } else if (*pattern && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (afterStar) {
            // Example: "1*8" on "1.8.8" first pairs its 8 with the middle 8, finds text left over,
            // returns here and lets the star take more until the 8 meets the last one.
            pattern = afterStar;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Once the text is used up, remaining stars can stand for nothing; any other remaining
    // character means no match.
    return !*pattern;
}

int majorJavaVersion(const std::string& version) {
    const format::VersionComponents components = format::parseVersion(version);
    if (components.empty()) return -1;
    // "1.8.0" gives 8, "17.0.2" gives 17 and a lone "1" gives 1.
    if (components[0] == 1 && components.size() > 1) return components[1];
    return components[0];
}

VersionConditionResult evaluateVersionCondition(const std::string& condition, const std::string& version) {
    VersionConditionResult result;
    result.shown = condition;
    const size_t dash = condition.find('-');
    // The star is tested before the dash, so "*-ea" is a wildcard and not a range.
    if (!condition.empty() && condition[0] == '*') {
        result.form = VersionConditionResult::Form::Wildcard;
        // The leading star marks the form and is not part of the pattern: "*17" matches "17" but
        // not "17.0.2", which needs "*17*".
        result.matched = matchWildcard(condition.c_str() + 1, version.c_str());
    } else if (dash != std::string::npos) {
        result.form = VersionConditionResult::Form::Range;
        result.minimum = leadingNumber(condition.substr(0, dash));
        result.maximum = leadingNumber(condition.substr(dash + 1));
        result.major = majorJavaVersion(version);
        // Both bounds are inclusive: "8-11" accepts "1.8.0", as 8 <= 8 <= 11. A version without
        // components has major -1 and falls below every minimum, since bounds are not negative.
        result.matched = result.minimum <= result.major && result.major <= result.maximum;
        result.shown = condition.substr(0, dash);
    }
    return result;
}

}  // namespace runko::launch
