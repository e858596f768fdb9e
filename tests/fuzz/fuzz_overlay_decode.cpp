// The overlay decoder on damaged packages: behind a minimal PE image (the
// first byte even) or as the whole file (odd, which reaches the PE header
// checks). Whatever the bytes, decoding ends with a result or an error text,
// and every offset it reports lies inside the file.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "overlay_decode.h"

namespace {

void put16(std::string& image, size_t at, uint16_t v) {
    image[at] = char(v);
    image[at + 1] = char(v >> 8);
}

void put32(std::string& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + size_t(i)] = char(v >> (8 * i));
}

// MZ and PE headers with one section whose raw data ends at 0x210.
std::string minimalImage() {
    const size_t pe = 0x80, optionalSize = 0xF0, rawStart = 0x200, rawSize = 0x10;
    std::string image(rawStart + rawSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 60, pe);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    put16(image, pe + 4, 0x8664);
    put16(image, pe + 6, 1);
    put16(image, pe + 20, optionalSize);
    const size_t section = pe + 24 + optionalSize;
    image.replace(section, 5, ".text");
    put32(image, section + 16, uint32_t(rawSize));
    put32(image, section + 20, uint32_t(rawStart));
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using runko::fuzz::check;
    if (size == 0) return 0;
    static const std::string image = minimalImage();
    const std::string rest = runko::fuzz::narrowText(data + 1, size - 1);
    const std::string file = data[0] % 2 == 0 ? image + rest : rest;

    std::istringstream in(file);
    runko::format::DecodedOverlay overlay;
    std::string error;
    if (!runko::format::decodeOverlay(in, file.size(), overlay, error)) {
        check(!error.empty(), "a failed decode says why");
        return 0;
    }
    check(overlay.overlayStart <= overlay.tablesEnd && overlay.tablesEnd <= overlay.filesEnd &&
              overlay.filesEnd <= file.size(),
          "the overlay's parts lie in order inside the file");
    for (const runko::format::IncludedFileRecord& record : overlay.files) {
        check(record.dataOffset <= file.size(), "an included file's data begins inside the file");
        if (record.size > 0) check(uint64_t(record.size) <= file.size() - record.dataOffset, "its data ends inside");
        std::ostringstream out;
        check(runko::format::copyIncludedFileData(in, record, out, error), "a decoded file's data can be copied");
    }
    return 0;
}
