// The WiX template of the Windows Installer package (pack/writers/msi_template.wxs),
// compiled into runko-pack.
#pragma once

#include <string>

namespace runko::pack {

const std::string& msiTemplate();

}  // namespace runko::pack
