#include "overlay_decode.h"

#include <algorithm>

#include "config_keys.h"
#include "overlay_reader.h"

namespace runko::format {

namespace {

// Takes the lowest four bits first and inserts each digit in front: 26 gives "a", then "1a",
// returned as "0x1a". The do-while makes 0 come out as "0x0".
std::string hex(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

const char* fieldName(OverlayField field) {
    switch (field) {
        case OverlayField::Int:
            return "a 32-bit value";
        case OverlayField::Long:
            return "a 64-bit value";
        case OverlayField::Short:
            return "a 16-bit value";
        case OverlayField::String:
            return "a text";
        case OverlayField::WideString:
            return "a UTF-16 text";
        case OverlayField::Magic:
            return "the overlay magic";
    }
    return "a field";
}

std::string entryName(const char* what, const OverlayReadError& e) {
    return std::string(what) + " entry " + std::to_string(e.index + 1) + " of " + std::to_string(e.count);
}

// The part of the image a failure lies in, in words.
std::string partName(const OverlayReadError& e) {
    switch (e.part) {
        case OverlayPart::PeHeaders:
            return "the PE headers";
        case OverlayPart::Header:
            return "the overlay header";
        case OverlayPart::ConfigCount:
            return "the configuration count";
        case OverlayPart::ConfigEntry:
            return entryName("configuration", e);
        case OverlayPart::MessageCount:
            return "the message count";
        case OverlayPart::MessageEntry:
            return entryName("message", e);
        case OverlayPart::LocalizedCount:
            return "the localized table count";
        case OverlayPart::LocalizedTable:
            return "localized table " + std::to_string(e.index + 1) + " of " + std::to_string(e.count);
        case OverlayPart::LocalizedEntry:
            return entryName("localized message", e);
        case OverlayPart::IncludedFile:
            return "an included file's size";
    }
    return "the overlay";
}

std::string describe(const OverlayReadError& e) {
    const std::string where = partName(e);
    std::string what;
    switch (e.failure) {
        case ReadFailure::ShortRead:
            what = "the file ends inside " + where + " (" + std::string(fieldName(e.field)) + ": " +
                   std::to_string(e.wanted) + " bytes needed, " + std::to_string(e.read.bytes) + " left)";
            if (e.read.error != 0) what = "reading " + where + " failed (error " + std::to_string(e.read.error) + ")";
            break;
        case ReadFailure::NegativeLength:
            what = where + " has the negative length " + std::to_string(e.value);
            break;
        case ReadFailure::LengthBeyondEnd:
            what = where + " has the length " + std::to_string(e.value) + " but only " + std::to_string(e.left) +
                   " bytes follow";
            break;
        case ReadFailure::OddLength:
            what = where + " has the odd UTF-16 length " + std::to_string(e.value);
            break;
        case ReadFailure::WrongMagic:
            what = "no overlay: the magic is " + hex(uint64_t(e.value)) + ", not " + hex(kOverlayMagic);
            break;
    }
    return what + " at offset " + hex(e.offset);
}

bool readTables(OverlayReader& r, OverlayTables& tables) {
    OverlayHeader header;
    if (!readOverlayHeader(r, header)) return false;
    tables.header1 = header.value1;
    tables.header2 = header.value2;
    tables.header3 = header.value3;
    const auto config = [&](int32_t key, std::string&& value) { tables.config.push_back({key, std::move(value)}); };
    const auto message = [&](int32_t id, std::u16string&& text) { tables.messages.push_back({id, std::move(text)}); };
    const auto table = [&](const std::string& code) { tables.localized.push_back({code, {}}); };
    const auto localized = [&](int32_t id, std::u16string&& text) {
        tables.localized.back().entries.push_back({id, std::move(text)});
    };
    return readConfigTable(r, config) && readMessageTable<std::u16string>(r, message) &&
           readLocalizedTables<std::u16string>(r, table, localized);
}

// Later entries win, as in the launcher's store.
std::string effectiveValue(const OverlayTables& tables, int32_t key) {
    // Stays empty when the key is absent, which configIntValue() reads as 0 and
    // includedFileNames() as no names.
    std::string value;
    for (const ConfigEntry& entry : tables.config) {
        if (entry.key == key) value = entry.value;
    }
    return value;
}

bool readFileRecords(OverlayReader& r, DecodedOverlay& overlay, std::string& error) {
    const std::vector<std::string> names =
        includedFileNames(effectiveValue(overlay.tables, keyNumber(Key::IncludedFileCount)),
                          effectiveValue(overlay.tables, keyNumber(Key::IncludedFileNames)));
    for (const std::string& name : names) {
        IncludedFileRecord record;
        record.name = name;
        record.recordOffset = r.position();
        if (!readIncludedFileSize(r, record.size)) {
            error = describe(r.error()) + " (included file " + name + ")";
            return false;
        }
        record.dataOffset = r.position();
        if (record.size > 0) {
            if (uint64_t(record.size) > r.left()) {
                error = "included file " + name + " has " + std::to_string(record.size) + " bytes but only " +
                        std::to_string(r.left()) + " follow at offset " + hex(record.recordOffset);
                return false;
            }
            r.moveTo(r.position() + uint64_t(record.size));
        }
        overlay.files.push_back(std::move(record));
    }
    return true;
}

void checkTrailer(OverlayReader& r, DecodedOverlay& overlay) {
    uint8_t magic[4] = {};
    if (r.left() < 4 || r.source().readAt(r.position(), magic, 4).bytes != 4) return;
    overlay.trailerFound = std::equal(std::begin(magic), std::end(magic), std::begin(kTrailerMagic));
    if (!overlay.trailerFound) return;
    std::vector<uint8_t> chunk(kStreamChunkSize);
    uint64_t at = r.position() + 4;
    while (at < r.size()) {
        const uint32_t n = uint32_t(std::min<uint64_t>(r.size() - at, chunk.size()));
        const ByteRead read = r.source().readAt(at, chunk.data(), n);
        if (read.bytes != n) return;
        overlay.trailerNonZeroBytes +=
            uint64_t(std::count_if(chunk.begin(), chunk.begin() + std::ptrdiff_t(n), [](uint8_t b) { return b != 0; }));
        at += n;
    }
}

}  // namespace

bool decodeOverlay(ByteSource& source, DecodedOverlay& overlay, std::string& error) {
    overlay = DecodedOverlay{};
    overlay.fileSize = source.size();
    if (!overlayOffset(source, overlay.overlayStart)) {
        error = "not a Windows executable, or its headers point outside the file";
        return false;
    }
    if (overlay.overlayStart >= overlay.fileSize) {
        error = "the executable carries no overlay (nothing behind its last section at offset " +
                hex(overlay.overlayStart) + ")";
        return false;
    }
    OverlayReader r(source, overlay.overlayStart);
    if (!readTables(r, overlay.tables)) {
        error = describe(r.error());
        return false;
    }
    overlay.tablesEnd = r.position();
    if (!readFileRecords(r, overlay, error)) return false;
    overlay.filesEnd = r.position();
    checkTrailer(r, overlay);
    return true;
}

bool copyIncludedFileData(ByteSource& source, const IncludedFileRecord& record,
                          const std::function<bool(const uint8_t*, size_t)>& write, std::string& error) {
    if (record.size <= 0) return true;
    std::vector<uint8_t> chunk(kStreamChunkSize);
    uint64_t at = record.dataOffset;
    uint64_t left = uint64_t(record.size);
    while (left > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, chunk.size()));
        if (source.readAt(at, chunk.data(), n).bytes != n) {
            error = "included file " + record.name + " ends early";
            return false;
        }
        applyIncludedFileXor(chunk.data(), n);
        if (!write(chunk.data(), n)) {
            error = "writing included file " + record.name + " failed";
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace runko::format
