// Version parsing and comparison on any texts (three, split at zero bytes):
// components are never negative, "newer" is a strict order, and a version lies
// within the bounds it gives itself.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "jvmsearch/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace runko::jvmsearch;
    using runko::fuzz::check;
    std::vector<std::string> texts = runko::fuzz::narrowParts(data, size);
    texts.resize(3);
    std::vector<VersionComponents> versions;
    for (const std::string& text : texts) {
        versions.push_back(parseVersion(text));
        for (int32_t component : versions.back()) check(component >= 0, "components are not negative");
        check(versions.back().size() <= text.size(), "no more components than characters");
        isEarlyAccessVersion(text);
    }
    const VersionComponents &a = versions[0], &b = versions[1], &c = versions[2];
    check(!isNewerComponents(a, a), "no version is newer than itself");
    check(!(isNewerComponents(a, b) && isNewerComponents(b, a)), "newer goes one way");
    if (isNewerComponents(a, b) && isNewerComponents(b, c)) check(isNewerComponents(a, c), "newer is transitive");
    check(isNewerVersion(texts[0], texts[1]) == isNewerComponents(a, b), "the text form agrees");
    check(versionWithinBounds(a, a, a), "a version lies within itself as both bounds");
    check(versionWithinBounds(a, {}, {}), "empty bounds limit nothing");
    versionFamilyAllowed(texts[0], b, c);
    checkVersionBound(b, a, true, true);
    isOldRuntimeMinimum(a);
    return 0;
}
