#include "overlay_format.h"

#include <algorithm>
#include <limits>

namespace runko::format {

void appendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, whatever the host's byte order: kOverlayMagic comes out as D5 13 E4 E8,
    // the reverse of kTrailerMagic.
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
    // The cast keeps the bit pattern, so a negative id would read back unchanged as a signed
    // number.
    appendU32(out, uint32_t(entry.id));
    // The length counts bytes, not units: "Ok" is written with length 4.
    appendU32(out, uint32_t(entry.text.size() * 2));
    for (char16_t unit : entry.text) appendU16(out, uint16_t(unit));
}

// Does no bounds check, so the caller must make sure that four bytes exist at this offset.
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

namespace {

// Follows the PE headers to the end of the raw data of the last section-table
// entry. `read4(at, value)` and `read2(at, value)` fetch little-endian fields
// and answer false when the bytes are not there.
template <typename Read4, typename Read2>
bool findOverlayOffset(uint64_t size, Read4 read4, Read2 read2, uint64_t& offset) {
    uint32_t signature = 0;
    uint16_t mz = 0;
    // The first 64 bytes are the DOS header, whose last field, at 60, holds the offset of the PE
    // signature.
    if (size < 64 || !read2(0, mz) || mz != 0x5A4D) return false;  // "MZ"
    uint32_t pe = 0;
    // Widening to 64 bits keeps a huge offset from wrapping past the check. The 24 bytes are the
    // 4-byte signature and the 20-byte file header.
    if (!read4(60, pe) || uint64_t(pe) + 24 > size) return false;
    if (!read4(pe, signature) || signature != 0x00004550u) return false;  // "PE\0\0"
    uint16_t sections = 0, optionalSize = 0;
    if (!read2(uint64_t(pe) + 6, sections) || !read2(uint64_t(pe) + 20, optionalSize)) return false;
    // Without this, the subtraction of 1 below would wrap.
    if (sections == 0) return false;
    // The section table follows the optional header, with 40 bytes per entry. With pe 128, an
    // optional header of 240 and 3 sections, the last entry is at 128 + 24 + 240 + 80 = 472.
    const uint64_t last = uint64_t(pe) + 24 + optionalSize + 40 * (uint64_t(sections) - 1);
    if (last + 40 > size) return false;
    uint32_t rawSize = 0, rawOffset = 0;
    if (!read4(last + 16, rawSize) || !read4(last + 20, rawOffset)) return false;
    // Added in 64 bits so the sum cannot wrap. It is not compared with size, so a caller must
    // check that the offset lies inside the file, as decodeOverlay() does.
    offset = uint64_t(rawOffset) + rawSize;
    return true;
}

}  // namespace

bool overlayOffset(const std::vector<uint8_t>& image, uint64_t& offset) {
    auto read4 = [&](uint64_t at, uint32_t& v) {
        if (at + 4 > image.size()) return false;
        v = readU32(image, at);
        return true;
    };
    auto read2 = [&](uint64_t at, uint16_t& v) {
        if (at + 2 > image.size()) return false;
        v = uint16_t(image[at] | image[at + 1] << 8);
        return true;
    };
    return findOverlayOffset(image.size(), read4, read2, offset);
}

bool overlayOffset(ByteSource& source, uint64_t& offset) {
    auto readAt = [&](uint64_t at, uint8_t* bytes, uint32_t n) { return source.readAt(at, bytes, n).bytes == n; };
    auto read4 = [&](uint64_t at, uint32_t& v) {
        uint8_t b[4];
        if (!readAt(at, b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    };
    auto read2 = [&](uint64_t at, uint16_t& v) {
        uint8_t b[2];
        if (!readAt(at, b, 2)) return false;
        v = uint16_t(b[0] | b[1] << 8);
        return true;
    };
    return findOverlayOffset(source.size(), read4, read2, offset);
}

void applyIncludedFileXor(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(data[i] ^ kIncludedFileXor);
}

int32_t configIntValue(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    // Either sign is stepped over, but only '-' sets negative.
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    int64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Capping at 2^32 after each digit keeps the product small for any number of digits, yet
        // leaves it outside the 32-bit range. So "-99999999999" still reaches the clamp below as
        // too small and gives -2147483648.
        number = std::min<int64_t>(number * 10 + (value[i] - '0'), int64_t(1) << 32);
    }
    if (negative) number = -number;
    number = std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return int32_t(number);
}

std::vector<std::string> includedFileNames(const std::string& countValue, const std::string& namesValue) {
    return includedFileNames(configIntValue(countValue), namesValue);
}

std::vector<std::string> includedFileNames(int32_t count, const std::string& namesValue) {
    std::vector<std::string> names;
    size_t start = 0;
    while (count > 0 && int32_t(names.size()) < count && start <= namesValue.size()) {
        size_t end = namesValue.find(';', start);
        if (end == std::string::npos) end = namesValue.size();
        if (end > start) names.push_back(namesValue.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace runko::format
