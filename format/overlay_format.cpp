#include "overlay_format.h"

namespace runko::format {

void appendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

void appendU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(uint8_t(v >> shift));
}

namespace {

void appendBytes(std::vector<uint8_t>& out, const std::string& bytes) {
    appendU32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendMessage(std::vector<uint8_t>& out, const MessageEntry& entry) {
    appendU32(out, uint32_t(entry.id));
    appendU32(out, uint32_t(entry.text.size() * 2));
    for (char16_t unit : entry.text) appendU16(out, uint16_t(unit));
}

uint32_t readU32(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

void appendTables(std::vector<uint8_t>& out, const OverlayTables& tables) {
    appendU32(out, kOverlayMagic);
    appendU32(out, tables.header1);
    appendU32(out, tables.header2);
    appendU64(out, tables.header3);
    appendU32(out, uint32_t(tables.config.size()));
    for (const ConfigEntry& entry : tables.config) {
        appendU32(out, uint32_t(entry.key));
        appendBytes(out, entry.value);
    }
    appendU32(out, uint32_t(tables.messages.size()));
    for (const MessageEntry& entry : tables.messages) appendMessage(out, entry);
    appendU32(out, uint32_t(tables.localized.size()));
    for (const LocalizedTable& table : tables.localized) {
        appendBytes(out, table.language);
        appendU32(out, uint32_t(table.entries.size()));
        for (const MessageEntry& entry : table.entries) appendMessage(out, entry);
    }
}

void appendIncludedFile(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    appendU64(out, uint64_t(data.size()));
    for (uint8_t byte : data) out.push_back(uint8_t(byte ^ kIncludedFileXor));
}

void appendTrailer(std::vector<uint8_t>& out) {
    out.insert(out.end(), std::begin(kTrailerMagic), std::end(kTrailerMagic));
    out.insert(out.end(), kTrailerPadding, uint8_t(0));
}

bool overlayOffset(const std::vector<uint8_t>& image, uint64_t& offset) {
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') return false;
    const uint64_t pe = readU32(image, 60);
    if (pe + 24 > image.size() || readU32(image, pe) != 0x00004550u) return false;  // "PE\0\0"
    const uint64_t sections = uint16_t(image[pe + 6] | image[pe + 7] << 8);
    const uint64_t optionalSize = uint16_t(image[pe + 20] | image[pe + 21] << 8);
    if (sections == 0) return false;
    const uint64_t last = pe + 24 + optionalSize + 40 * (sections - 1);
    if (last + 40 > image.size()) return false;
    offset = uint64_t(readU32(image, last + 20)) + readU32(image, last + 16);
    return true;
}

}  // namespace runko::format
