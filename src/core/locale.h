// The user's locale: a Java-style code such as "de_CH" chosen from the Windows
// user-interface language, and its language and country.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace runko::core {

// One row of the locale table: a Windows language id (a primary language alone,
// or primary language and sublanguage) and its Java-style locale code.
struct LocaleRow {
    uint16_t languageId;
    const char* code;
};

// The whole locale table in its order: the primary-language rows, then the
// rows of full language ids. Keys are unique.
struct LocaleTableView {
    const LocaleRow* rows;
    size_t size;
    const LocaleRow* begin() const { return rows; }
    const LocaleRow* end() const { return rows + size; }
};
LocaleTableView localeTable();

// The locale code for a Windows language id, by the locale table: the full id,
// else its primary language (low 10 bits), else "en".
std::string localeCodeForLanguageId(uint16_t languageId);

// The user's locale code (logs "language/country is %S").
void selectLocale(std::string& code);

// Keeps the language (first two characters) and, for a five-character code,
// the country (characters four and five).
void setLocaleParts(const std::string& code);
std::optional<std::string> localeLanguage();
std::optional<std::string> localeCountry();

}  // namespace runko::core
