// The user's locale: a Java-style code such as "de_CH" chosen from the Windows
// user-interface language, and its language and country.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace runko::core {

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
