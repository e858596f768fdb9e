// Reading the overlay's fields: the one implementation behind the launcher's
// two start-up passes and its extraction of included files, runko-pack's
// `show` and the fuzz targets. Every field is read with a single read call on
// the byte source; a failure stops the reader and records which kind of field
// failed, why and where, so the launcher can show its own texts for it and
// runko-pack can describe it.
//
// Integers are little-endian. A string is an i32 byte length and that many
// bytes; a wide string the same with an even length of UTF-16LE. A length is
// checked against what is left of the source before anything is allocated
// for it. Counts of 0 or less mean no entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "byte_source.h"

namespace runko::format {

// The kind of field whose read failed (the launcher's texts name these).
enum class OverlayField : uint8_t { Int, Long, Short, String, WideString, Magic };

enum class ReadFailure : uint8_t {
    ShortRead,        // fewer bytes arrived than the field needs
    NegativeLength,   // a string length below zero
    LengthBeyondEnd,  // a string length larger than what is left
    OddLength,        // a UTF-16 length that is not even
    WrongMagic,       // the overlay does not begin with kOverlayMagic
};

// Which part of the image was being read, for descriptions of a failure.
enum class OverlayPart : uint8_t {
    PeHeaders,
    Header,
    ConfigCount,
    ConfigEntry,
    MessageCount,
    MessageEntry,
    LocalizedCount,
    LocalizedTable,
    LocalizedEntry,
    IncludedFile,
};

struct OverlayReadError {
    OverlayField field = OverlayField::Int;
    ReadFailure failure = ReadFailure::ShortRead;
    OverlayPart part = OverlayPart::PeHeaders;
    int32_t index = 0;    // the entry or table being read, from 0
    int32_t count = 0;    // of how many
    uint64_t offset = 0;  // where the failing field begins
    uint32_t wanted = 0;  // bytes a short read needed
    ByteRead read;        // what the short read returned
    int64_t value = 0;    // the length or magic that was refused
    uint64_t left = 0;    // bytes left behind a refused length
};

class OverlayReader {
public:
    explicit OverlayReader(ByteSource& source, uint64_t position = 0)
        : source_(source), size_(source.size()), position_(position) {}

    uint64_t position() const { return position_; }
    void moveTo(uint64_t position) { position_ = position; }
    uint64_t size() const { return size_; }
    uint64_t left() const { return position_ <= size_ ? size_ - position_ : 0; }
    ByteSource& source() { return source_; }

    // Names the part being read for the error of a later failure.
    void setPart(OverlayPart part, int32_t index = 0, int32_t count = 0) {
        part_ = part;
        index_ = index;
        count_ = count;
    }

    bool readInt(int32_t& value);
    bool readUInt(uint32_t& value);
    bool readLong(int64_t& value);
    bool readShort(int16_t& value);
    // The bytes as stored; an embedded zero is kept.
    bool readString(std::string& value);
    // Text is std::wstring on Windows or std::u16string: a string of 16-bit
    // units, filled straight from the little-endian bytes.
    template <typename Text>
    bool readWString(Text& value);
    // Reads a string's length and moves behind it without reading it. A
    // negative length fails as readString does; a length beyond the end moves
    // there, and the next read is a short read.
    bool skipString();
    // Checks the overlay magic (OverlayField::Magic when it differs).
    bool readMagic();

    // The failure that stopped the reader; meaningful after a call answered false.
    const OverlayReadError& error() const { return error_; }

private:
    bool readFixed(void* into, uint32_t size, OverlayField field);
    bool readLength(int32_t& length, OverlayField field, uint64_t& fieldStart);
    bool readBody(void* into, uint32_t size, OverlayField field, uint64_t fieldStart);
    bool fail(OverlayField field, ReadFailure failure, uint64_t offset, int64_t value = 0);

    ByteSource& source_;
    uint64_t size_;
    uint64_t position_;
    OverlayPart part_ = OverlayPart::PeHeaders;
    int32_t index_ = 0;
    int32_t count_ = 0;
    OverlayReadError error_;
};

template <typename Text>
bool OverlayReader::readWString(Text& value) {
    static_assert(sizeof(typename Text::value_type) == 2, "UTF-16 text is read straight into 16-bit units");
    int32_t length = 0;
    uint64_t fieldStart = 0;
    if (!readLength(length, OverlayField::WideString, fieldStart)) return false;
    if (length % 2 != 0) return fail(OverlayField::WideString, ReadFailure::OddLength, fieldStart, length);
    value.assign(size_t(length) / 2, typename Text::value_type(0));
    return readBody(value.data(), uint32_t(length), OverlayField::WideString, fieldStart);
}

// ---- The image -------------------------------------------------------------

// File positions of the last section header's raw-data size and raw-data
// offset, for the PE header at peOffset with sectionCount sections and an
// optional header of optionalHeaderSize bytes: E + S + 40 N and 4 behind it.
// The arithmetic is 32-bit and wraps, as positions are 32-bit signed distances.
struct LastSectionFields {
    int32_t rawSizeAt;
    int32_t rawOffsetAt;
};
LastSectionFields lastSectionFields(int32_t peOffset, int16_t sectionCount, int16_t optionalHeaderSize);

// Moves the reader to the start of the overlay: the end of the raw data of the
// last entry of the section table. A position that does not fit 31 bits lies
// outside the file: the reader moves to the end instead, so the next read is a
// short read.
bool seekToOverlay(OverlayReader& reader);

// ---- The tables ------------------------------------------------------------

struct OverlayHeader {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t value3 = 0;
};

// The magic and the three header values behind it.
bool readOverlayHeader(OverlayReader& reader, OverlayHeader& header);

// Table 1: onEntry(key, value) for each entry in file order.
template <typename OnEntry>
bool readConfigTable(OverlayReader& reader, OnEntry&& onEntry) {
    reader.setPart(OverlayPart::ConfigCount);
    int32_t count = 0;
    if (!reader.readInt(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        reader.setPart(OverlayPart::ConfigEntry, i, count);
        int32_t key = 0;
        std::string value;
        if (!reader.readInt(key) || !reader.readString(value)) return false;
        onEntry(key, std::move(value));
    }
    return true;
}

// Table 1 read past: each key read, each value skipped.
bool skipConfigTable(OverlayReader& reader);

// `count` message entries: onEntry(id, text) for each.
template <typename Text, typename OnEntry>
bool readMessageEntries(OverlayReader& reader, OverlayPart part, int32_t count, OnEntry&& onEntry) {
    for (int32_t i = 0; i < count; ++i) {
        reader.setPart(part, i, count);
        int32_t id = 0;
        Text text;
        if (!reader.readInt(id) || !reader.readWString(text)) return false;
        onEntry(id, std::move(text));
    }
    return true;
}

// Table 2: its count, then its entries.
template <typename Text, typename OnEntry>
bool readMessageTable(OverlayReader& reader, OnEntry&& onEntry) {
    reader.setPart(OverlayPart::MessageCount);
    int32_t count = 0;
    if (!reader.readInt(count)) return false;
    return readMessageEntries<Text>(reader, OverlayPart::MessageEntry, count, onEntry);
}

// The localized tables in file order: onTable(code) is called with each
// table's language code and onEntry(id, text) with each of its entries.
template <typename Text, typename OnTable, typename OnEntry>
bool readLocalizedTables(OverlayReader& reader, OnTable&& onTable, OnEntry&& onEntry) {
    reader.setPart(OverlayPart::LocalizedCount);
    int32_t tableCount = 0;
    if (!reader.readInt(tableCount)) return false;
    for (int32_t t = 0; t < tableCount; ++t) {
        reader.setPart(OverlayPart::LocalizedTable, t, tableCount);
        std::string code;
        int32_t count = 0;
        if (!reader.readString(code)) return false;
        onTable(code);
        if (!reader.readInt(count)) return false;
        if (!readMessageEntries<Text>(reader, OverlayPart::LocalizedEntry, count, onEntry)) return false;
    }
    return true;
}

// An included file's size field (readLong).
bool readIncludedFileSize(OverlayReader& reader, int64_t& size);

// A localized table applies when its language code is a byte-wise,
// case-sensitive prefix of the locale code; the empty code applies to all.
bool localizedTableMatches(const std::string& tableCode, const std::string& localeCode);

// ---- The launcher's two passes ---------------------------------------------
// Both begin at the image's PE headers, so the reader may start anywhere.

// First pass: the overlay found, its header checked, onEntry(key, value) for
// each entry of table 1 in file order.
template <typename OnEntry>
bool readLaunchConfig(OverlayReader& reader, OnEntry&& onEntry) {
    OverlayHeader header;
    return seekToOverlay(reader) && readOverlayHeader(reader, header) && readConfigTable(reader, onEntry);
}

// Second pass: table 1 read past, onMessage(id, text) for each entry of table
// 2, then chooseLocale() gives the locale code and onMessage is called again
// for each entry of every localized table that matches it, in file order (so a
// later table wins). The reader stops behind the last localized table.
template <typename Text, typename OnMessage, typename ChooseLocale>
bool readMessageTables(OverlayReader& reader, OnMessage&& onMessage, ChooseLocale&& chooseLocale) {
    OverlayHeader header;
    if (!seekToOverlay(reader) || !readOverlayHeader(reader, header) || !skipConfigTable(reader) ||
        !readMessageTable<Text>(reader, onMessage)) {
        return false;
    }
    const std::string localeCode = chooseLocale();
    bool matches = false;
    const auto onTable = [&](const std::string& code) { matches = localizedTableMatches(code, localeCode); };
    const auto onEntry = [&](int32_t id, Text&& text) {
        if (matches) onMessage(id, std::move(text));
    };
    return readLocalizedTables<Text>(reader, onTable, onEntry);
}

}  // namespace runko::format
