#include "overlay_reader.h"

#include "overlay_format.h"

namespace runko::format {
namespace {

constexpr uint64_t kPeOffsetField = 60;           // the DOS header's e_lfanew
constexpr int64_t kSectionCountField = 6;         // in the PE header
constexpr int64_t kOptionalHeaderSizeField = 20;  // in the PE header
constexpr int64_t kSectionHeaderSize = 40;

// 32-bit position arithmetic that wraps instead of overflowing.
int32_t wrapped32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

uint64_t littleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// A negative 32-bit position lies outside the file: the end stands for it.
void moveToSigned(OverlayReader& reader, int32_t position) {
    reader.moveTo(position < 0 ? reader.size() : uint64_t(position));
}

}  // namespace

bool OverlayReader::fail(OverlayField field, ReadFailure failure, uint64_t offset, int64_t value) {
    error_.field = field;
    error_.failure = failure;
    error_.part = part_;
    error_.index = index_;
    error_.count = count_;
    error_.offset = offset;
    error_.value = value;
    error_.left = left();
    return false;
}

bool OverlayReader::readFixed(void* into, uint32_t size, OverlayField field) {
    const ByteRead read = source_.readAt(position_, into, size);
    if (read.error != 0 || read.bytes != size) {
        fail(field, ReadFailure::ShortRead, position_);
        error_.wanted = size;
        error_.read = read;
        return false;
    }
    position_ += size;
    return true;
}

bool OverlayReader::readInt(int32_t& value) {
    uint8_t bytes[4];
    if (!readFixed(bytes, sizeof bytes, OverlayField::Int)) return false;
    value = static_cast<int32_t>(littleEndian(bytes, 4));
    return true;
}

bool OverlayReader::readUInt(uint32_t& value) {
    int32_t raw = 0;
    if (!readInt(raw)) return false;
    value = static_cast<uint32_t>(raw);
    return true;
}

bool OverlayReader::readLong(int64_t& value) {
    uint8_t bytes[8];
    if (!readFixed(bytes, sizeof bytes, OverlayField::Long)) return false;
    value = static_cast<int64_t>(littleEndian(bytes, 8));
    return true;
}

bool OverlayReader::readShort(int16_t& value) {
    uint8_t bytes[2];
    if (!readFixed(bytes, sizeof bytes, OverlayField::Short)) return false;
    value = static_cast<int16_t>(littleEndian(bytes, 2));
    return true;
}

// The length field of a string: read as an integer (a short read fails as
// readInt does), then refused when negative or beyond what is left.
bool OverlayReader::readLength(int32_t& length, OverlayField field, uint64_t& fieldStart) {
    fieldStart = position_;
    if (!readInt(length)) return false;
    if (length < 0) return fail(field, ReadFailure::NegativeLength, fieldStart, length);
    if (uint64_t(length) > left()) return fail(field, ReadFailure::LengthBeyondEnd, fieldStart, length);
    return true;
}

bool OverlayReader::readBody(void* into, uint32_t size, OverlayField field, uint64_t fieldStart) {
    if (size == 0) return true;
    const uint64_t bodyStart = position_;
    if (!readFixed(into, size, field)) {
        error_.offset = fieldStart;
        error_.value = int64_t(bodyStart - fieldStart);
        return false;
    }
    return true;
}

bool OverlayReader::readString(std::string& value) {
    int32_t length = 0;
    uint64_t fieldStart = 0;
    if (!readLength(length, OverlayField::String, fieldStart)) return false;
    value.assign(size_t(length), '\0');
    return readBody(value.data(), uint32_t(length), OverlayField::String, fieldStart);
}

bool OverlayReader::skipString() {
    const uint64_t fieldStart = position_;
    int32_t length = 0;
    if (!readInt(length)) return false;
    if (length < 0) return fail(OverlayField::String, ReadFailure::NegativeLength, fieldStart, length);
    position_ += uint64_t(length);
    return true;
}

bool OverlayReader::readMagic() {
    const uint64_t at = position_;
    uint32_t magic = 0;
    if (!readUInt(magic)) return false;
    if (magic != kOverlayMagic) return fail(OverlayField::Magic, ReadFailure::WrongMagic, at, magic);
    return true;
}

LastSectionFields lastSectionFields(int32_t peOffset, int16_t sectionCount, int16_t optionalHeaderSize) {
    // The last section header starts at E + 24 + S + 40 * (N - 1); its raw-data
    // size is 16 bytes into it, the raw-data offset right behind.
    const int32_t rawSizeAt = wrapped32(int64_t(peOffset) + optionalHeaderSize + kSectionHeaderSize * sectionCount);
    return {rawSizeAt, wrapped32(int64_t(rawSizeAt) + 4)};
}

bool seekToOverlay(OverlayReader& reader) {
    reader.setPart(OverlayPart::PeHeaders);
    int32_t peOffset = 0;
    int16_t sectionCount = 0;
    int16_t optionalHeaderSize = 0;
    reader.moveTo(kPeOffsetField);
    if (!reader.readInt(peOffset)) return false;
    moveToSigned(reader, wrapped32(int64_t(peOffset) + kSectionCountField));
    if (!reader.readShort(sectionCount)) return false;
    moveToSigned(reader, wrapped32(int64_t(peOffset) + kOptionalHeaderSizeField));
    if (!reader.readShort(optionalHeaderSize)) return false;

    const LastSectionFields fields = lastSectionFields(peOffset, sectionCount, optionalHeaderSize);
    int32_t rawSize = 0;
    int32_t rawOffset = 0;
    moveToSigned(reader, fields.rawSizeAt);
    if (!reader.readInt(rawSize)) return false;
    moveToSigned(reader, fields.rawOffsetAt);
    if (!reader.readInt(rawOffset)) return false;
    moveToSigned(reader, wrapped32(int64_t(rawOffset) + rawSize));
    return true;
}

bool readOverlayHeader(OverlayReader& reader, OverlayHeader& header) {
    reader.setPart(OverlayPart::Header);
    int64_t value3 = 0;
    if (!reader.readMagic() || !reader.readUInt(header.value1) || !reader.readUInt(header.value2) ||
        !reader.readLong(value3)) {
        return false;
    }
    header.value3 = uint64_t(value3);
    return true;
}

bool skipConfigTable(OverlayReader& reader) {
    reader.setPart(OverlayPart::ConfigCount);
    int32_t count = 0;
    if (!reader.readInt(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        reader.setPart(OverlayPart::ConfigEntry, i, count);
        int32_t key = 0;
        if (!reader.readInt(key) || !reader.skipString()) return false;
    }
    return true;
}

bool readIncludedFileSize(OverlayReader& reader, int64_t& size) {
    reader.setPart(OverlayPart::IncludedFile);
    return reader.readLong(size);
}

bool localizedTableMatches(const std::string& tableCode, const std::string& localeCode) {
    return tableCode.size() <= localeCode.size() && localeCode.compare(0, tableCode.size(), tableCode) == 0;
}

}  // namespace runko::format
