// The service log's keeping of the application's output on any bytes, cut
// into chunks where the input says, with lines of ours between some of them:
// the kept text has no control character but tabs and CR LF line ends, only
// our own lines begin with the marker, and the cuts change nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "service/service_log_rules.h"

namespace {

using runko::fuzz::check;
using runko::service::ChildOutputFilter;

constexpr const char* kTime = "2027-01-03 04:05:06.007";

// The bytes filtered in chunks of the sizes the cut bytes give; a line of ours
// after each chunk when `ours` is set. Returns the number of our lines.
size_t keep(const std::string& bytes, const std::string& cuts, bool timestamps, bool ours, std::string& out) {
    ChildOutputFilter filter(timestamps);
    size_t at = 0, cut = 0, lines = 0;
    while (at < bytes.size()) {
        const size_t length =
            cuts.empty() ? bytes.size() : 1 + size_t(static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 16);
        const size_t take = length < bytes.size() - at ? length : bytes.size() - at;
        filter.filter(bytes.data() + at, take, kTime, out);
        at += take;
        if (ours) {
            filter.endLine(out);
            out += runko::service::ownLine(kTime, "ours");
            ++lines;
        }
    }
    filter.endLine(out);
    return lines;
}

void checkShape(const std::string& text, size_t ownLines) {
    size_t marked = 0;
    for (size_t line = 0; line < text.size();) {
        const size_t end = text.find("\r\n", line);
        check(end != std::string::npos, "every line ends with CR LF");
        for (size_t i = line; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            check(c == '\t' || (c >= 0x20 && c != 0x7F), "no control character inside a line");
        }
        if (text.compare(line, 4, "----") == 0) ++marked;
        line = end + 2;
    }
    check(marked == ownLines, "only our own lines begin with the marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool timestamps = data[0] & 1;
    std::vector<std::string> parts = runko::fuzz::narrowParts(data + 1, size - 1);
    parts.resize(2);
    // The application's bytes may hold zeros: the first part's bytes, each
    // 0x01 made a zero.
    std::string bytes = parts[0];
    for (char& c : bytes) c = c == '\x01' ? '\0' : c;

    std::string whole, chunked, mixed;
    keep(bytes, std::string(), timestamps, false, whole);
    keep(bytes, parts[1], timestamps, false, chunked);
    checkShape(whole, 0);
    if (!timestamps) check(whole == chunked, "the pipe's cuts change nothing");
    const size_t ours = keep(bytes, parts[1], timestamps, true, mixed);
    checkShape(mixed, ours);
    return 0;
}
