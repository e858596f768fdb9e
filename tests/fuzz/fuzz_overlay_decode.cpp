// The overlay reader on damaged packages: behind a minimal PE image (the
// first byte even) or as the whole file (odd, which reaches the PE header
// checks). Both the launcher's two start-up passes and runko-pack's whole
// decode run on the bytes: whatever they are, each ends with a result or an
// error, and every offset reported lies inside the file.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "overlay_decode.h"
#include "overlay_reader.h"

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

// The launcher's passes: the first reads table 1, the second the messages and
// the tables of the locale "de_CH"; the second stops where the first let it.
void launcherPasses(runko::format::ByteSource& source) {
    using runko::format::OverlayPart;
    using runko::fuzz::check;
    runko::format::OverlayReader first(source);
    if (!runko::format::readLaunchConfig(first, [](int32_t, std::string&&) {})) return;
    runko::format::OverlayReader second(source);
    const auto message = [](int32_t, std::u16string&&) {};
    if (runko::format::readMessageTables<std::u16string>(second, message, [] { return std::string("de_CH"); })) {
        check(second.position() <= source.size(), "the tables end inside the file");
        return;
    }
    const OverlayPart part = second.error().part;
    check(part != OverlayPart::PeHeaders && part != OverlayPart::Header && part != OverlayPart::ConfigCount &&
              part != OverlayPart::ConfigEntry,
          "what the first pass read, the second reads past without failing");
    check(second.error().offset <= source.size(), "a failure behind table 1 lies inside the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using runko::fuzz::check;
    if (size == 0) return 0;
    static const std::string image = minimalImage();
    const std::string rest = runko::fuzz::narrowText(data + 1, size - 1);
    const std::string file = data[0] % 2 == 0 ? image + rest : rest;

    runko::format::MemorySource source(file);
    launcherPasses(source);
    runko::format::DecodedOverlay overlay;
    std::string error;
    if (!runko::format::decodeOverlay(source, overlay, error)) {
        check(!error.empty(), "a failed decode says why");
        return 0;
    }
    check(overlay.overlayStart <= overlay.tablesEnd && overlay.tablesEnd <= overlay.filesEnd &&
              overlay.filesEnd <= file.size(),
          "the overlay's parts lie in order inside the file");
    for (const runko::format::IncludedFileRecord& record : overlay.files) {
        check(record.dataOffset <= file.size(), "an included file's data begins inside the file");
        if (record.size > 0) check(uint64_t(record.size) <= file.size() - record.dataOffset, "its data ends inside");
        uint64_t copied = 0;
        const auto count = [&](const uint8_t*, size_t size) {
            copied += size;
            return true;
        };
        check(runko::format::copyIncludedFileData(source, record, count, error), "a decoded file's data can be copied");
        check(copied == uint64_t(record.size > 0 ? record.size : 0), "all of a file's data is handed on");
    }
    return 0;
}
