// Writing a packaged executable: the launcher's image, the overlay tables,
// the included files (streamed) and the trailer. The output appears only when
// everything was written: the bytes go to a temporary file beside it, which is
// renamed at the end and removed on any failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "description.h"

namespace runko::pack {

struct BuildReport {
    uint64_t launcherBytes = 0;     // bytes of the launcher image copied
    uint64_t droppedBytes = 0;      // bytes the launcher had behind its last section
    bool replacedOverlay = false;   // those bytes were an earlier overlay
    bool droppedSignature = false;  // the launcher was signed; its signature is not carried over
    uint64_t totalBytes = 0;
};

// The launcher and everything it reads must lie below this offset: the
// launcher keeps overlay positions as 32-bit values and seeks with signed
// 32-bit distances.
constexpr uint64_t kMaxPackagedSize = 0x7FFFFFFFu;

// The execution level the packaged executable's manifest requests:
// launcher.execution_level when given, else "as_invoker" for a service that
// runs under an account of its own (such a service is not elevated, and
// Windows refuses to start an executable that requires an administrator from
// it: the service child would never start), else "require_administrator".
std::string executionLevel(const Description& description);

// Rewrites the requestedExecutionLevel element of the manifest inside a
// launcher image to `level` ("as_invoker", "require_administrator"), in the
// same number of bytes: the resource's size and every offset stay as they
// are. An image without the element is left as it is; false with `error`
// when the element is there but cannot take the level.
bool setManifestExecutionLevel(std::vector<char>& image, const std::string& level, std::string& error);

// Expects `description` to have passed checkIncludedSources.
bool writePackage(const Description& description, const std::string& launcherPath, const std::string& outputPath,
                  BuildReport& report, std::vector<Diagnostic>& diagnostics);

}  // namespace runko::pack
