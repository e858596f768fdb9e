// The packager's one way into toml++ for text it does not trust: the library
// configured to check what it would otherwise assume, the bytes it mishandles
// refused beforehand, and its syntax errors explained with the fix.
#pragma once

#include <string>
#include <string_view>

// toml++ turns its internal checks into assumptions when NDEBUG is set and
// into assert() otherwise: either ends in undefined behaviour or an abort on
// a hostile description. Every check here throws instead, and the parse
// reports it as an error; exceptions carry the library's own syntax errors.
namespace runko::pack {
[[noreturn]] void tomlCheckFailed(const char* check);
}  // namespace runko::pack

#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_EXCEPTIONS 1
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::runko::pack::tomlCheckFailed(#expr))
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace runko::pack {

struct TomlProblem {
    int line = 0;  // 1-based; 0 when the position is not known
    int column = 0;
    std::string text;  // what is wrong and how to mend it, in our words where we know them
};

// Parses `text` (named `path` in source regions) into `root`; false with the
// problem otherwise. Never reaches undefined behaviour, whatever the bytes.
bool readTomlText(std::string_view text, const std::string& path, toml::table& root, TomlProblem& problem);

// The first place toml++ 3.3 would mishandle (a non-ASCII character where the
// library asks whether it is whitespace, a table header without a name), or
// false when there is none.
bool findMishandledBytes(std::string_view text, TomlProblem& problem);

}  // namespace runko::pack
