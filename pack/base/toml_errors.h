// toml++'s syntax errors in our words: what is wrong at that place and the fix.
#pragma once

#include <string>
#include <string_view>

namespace runko::pack {

// The message for a parse error `raw` (the library's description) found at
// line/column (1-based) of `text`: a sentence of ours with the fix for the
// common mistakes, followed by the library's words; the library's words alone
// for the others.
std::string explainTomlError(std::string_view raw, std::string_view text, int line, int column);

}  // namespace runko::pack
