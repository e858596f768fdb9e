// runko-pack's TOML reading on any bytes: the configured toml++ behind the
// check of the bytes it mishandles. Under the sanitizers an undefined
// behaviour, an abort or a library check that escapes ends the run; a refusal
// always names a place and a reason.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "toml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using runko::fuzz::check;
    const std::string text = runko::fuzz::narrowText(data, size);
    toml::table root;
    runko::pack::TomlProblem problem;
    if (!runko::pack::readTomlText(text, "fuzz.toml", root, problem)) {
        check(!problem.text.empty(), "a refusal says why");
        check(problem.line >= 0 && problem.column >= 0, "positions are not negative");
    }
    return 0;
}
