// The formatter on any format (8-bit, then the same bytes as UTF-16) with one
// argument of every kind: it never crashes, never writes through an argument
// and its output stays within the bound that width and precision allow.
#include <cstdint>
#include <string>

#include "diag/text_format_rules.h"
#include "fuzz_input.h"
#include "host/latin1_conversions.h"

namespace {

// Per conversion: the widest number (a 1024-digit precision behind 309 integer
// digits) or a padded text; everything else is copied.
constexpr size_t kLargestPiece = size_t(runko::diag::kFieldLimit) + 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using runko::diag::FormatArg;
    using runko::fuzz::check;
    int target = 42;
    const std::string narrowArgument = "eight-bit";
    const std::wstring wideArgument = L"sixteen";
    const char* nullText = nullptr;
    const auto args = {FormatArg(-7),           FormatArg(42u),     FormatArg(1e300),    FormatArg(narrowArgument),
                       FormatArg(wideArgument), FormatArg(&target), FormatArg(nullText), FormatArg(L'x')};
    const size_t bound = (size + 1) * kLargestPiece;

    const std::string format = runko::fuzz::narrowText(data, size);
    const std::string narrow = runko::diag::formatNarrowWith(runko::testing::kLatin1, format.c_str(), args);
    check(narrow.size() <= bound, "8-bit output within its bound");

    const std::wstring wideFormat = runko::fuzz::wideText(data, size);
    const std::wstring wide = runko::diag::formatWideWith(runko::testing::kLatin1, wideFormat.c_str(), args);
    check(wide.size() <= bound, "UTF-16 output within its bound");
    check(target == 42, "no argument is written to");
    return 0;
}
