// runko-pack init: a commented starter description for an application jar,
// from its manifest, that builds as it is written.
#pragma once

#include <string>
#include <vector>

#include "description.h"

namespace runko::pack {

struct InitRequest {
    std::string jar;                       // the application jar
    std::string output;                    // the description to write ("service.toml" when empty)
    std::string mainClass;                 // overrides the manifest's Main-Class
    bool followAbsoluteClassPath = false;  // packs absolute Class-Path entries that exist here
    bool noClassPath = false;              // follows no Class-Path entry
};

struct InitResult {
    std::string output;  // the description written
    std::string text;    // its content
    std::string mainClass;
    size_t jars = 0;  // included jars
};

// The description's text for the request, or false with the reasons in
// `diagnostics` (a jar that cannot be read, no main class, a Class-Path
// entry that is not there or climbs with ".."). Entries that are left out
// (absolute, network and rooted paths) and a main class with windows are
// warnings in `diagnostics` and notes in the text.
bool describeJar(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics);

// describeJar, then writes the file; an existing file is never replaced.
bool writeStarterDescription(const InitRequest& request, InitResult& result, std::vector<Diagnostic>& diagnostics);

}  // namespace runko::pack
