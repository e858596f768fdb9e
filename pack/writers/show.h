// What a packaged executable holds, written as a service description: the
// settings by name (key numbers in comments), the messages that differ from
// the defaults, the localized tables, the included files (sizes in comments)
// and, under [keys], every value without a named form.
#pragma once

#include <string>

#include "overlay_decode.h"

namespace runko::pack {

std::string showPackage(const format::DecodedOverlay& overlay, const std::string& path);

}  // namespace runko::pack
