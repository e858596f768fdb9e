#include <algorithm>

#include "default_messages.h"
#include "description_parser.h"
#include "text_encoding.h"

namespace runko::pack {

namespace parse {

bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& number) {
    if (text.empty() || text.size() > 11) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    number = std::stoll(text);
    return number >= low && number <= high;
}

bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Language codes as the launcher's locale codes look: "de", "de_CH", "no_NO_NY".
bool validLanguageCode(const std::string& code) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    if (code.size() != 2 && code.size() != 5 && code.size() != 8) return false;
    if (!lower(code[0]) || !lower(code[1])) return false;
    for (size_t at = 2; at < code.size(); at += 3) {
        if (code[at] != '_' || !upper(code[at + 1]) || !upper(code[at + 2])) return false;
    }
    return true;
}

std::string knownMessageIds() { return "1000 to 1021 and 20017"; }

bool messageText(Parser& p, const std::string& table, const std::string& key, const toml::node& value,
                 const toml::source_region& keyWhere, int32_t& id, std::u16string& text) {
    int64_t number = 0;
    if (!isDigits(key) || !parseNumber(key, 0, std::numeric_limits<int32_t>::max(), number) ||
        !format::defaultMessageText(int32_t(number))) {
        p.error(keyWhere, table + "." + key + " is not a message id (known: " + knownMessageIds() + ")");
        return false;
    }
    std::string utf8;
    if (!stringNode(p, table + "." + key, value, utf8)) return false;
    id = int32_t(number);
    text = utf8ToUtf16(utf8);
    return true;
}

void parseLanguage(Parser& p, const std::string& code, const toml::table& table, const toml::source_region& where) {
    const std::string name = "messages." + code;
    if (!validLanguageCode(code)) {
        p.error(where, name + ": \"" + code +
                           "\" never matches a user's locale; a code is a lowercase language, optionally \"_\" "
                           "and an uppercase country (\"de\", \"de_CH\")");
        return;
    }
    auto& entries = p.description.localized[code];
    for (auto&& [key, value] : table) {
        int32_t id = 0;
        std::u16string text;
        if (messageText(p, name, std::string(key.str()), value, key.source(), id, text)) entries[id] = text;
    }
}

void parseMessages(Parser& p, const toml::node& node) {
    const toml::table* table = node.as_table();
    if (!table) {
        p.error(node.source(), expected("messages", "a table ([messages])", node));
        return;
    }
    for (auto&& [key, value] : *table) {
        const std::string k(key.str());
        if (const toml::table* language = value.as_table()) {
            parseLanguage(p, k, *language, key.source());
            continue;
        }
        int32_t id = 0;
        std::u16string text;
        if (!messageText(p, "messages", k, value, key.source(), id, text)) continue;
        auto origin = p.messageOrigins.find(id);
        if (origin != p.messageOrigins.end()) {
            p.error(key.source(), "messages." + k + " is already set by " + origin->second.name + " (line " +
                                      std::to_string(origin->second.line) + ")");
            continue;
        }
        p.messageOrigins[id] = {"messages." + k, int(key.source().begin.line)};
        p.description.messages[id] = text;
    }
}

}  // namespace parse

}  // namespace runko::pack
