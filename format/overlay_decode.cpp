/*
 * Decodes a packaged executable from front to back: overlayOffset() finds the start, then tables,
 * included-file records and trailer are read in that order through a Reader whose position marks
 * each boundary. The order matters because the file names come from the configuration table, while
 * the records carry only sizes and data. Included data is stepped over, and copyIncludedFileData()
 * fetches it later from the recorded offsets. A failure in the tables or records sets the error
 * text and ends decoding, whereas the trailer check only fills result fields.
 */
#include "overlay_decode.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>

#include "config_keys.h"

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

// Sequential reader over the file with the position and the end always known.
struct Reader {
    std::istream& in;
    uint64_t size;
    uint64_t position;
    // Refers to the caller's text, so fail() reports straight into it.
    std::string& error;

    // The comparison guards the unsigned subtraction, which would wrap to a huge count if position
    // were beyond size.
    uint64_t left() const { return position <= size ? size - position : 0; }

    // Returns false so that callers can report and leave in one statement. It names the current
    // position, which is why several callers first move position back to the start of the bad
    // field.
    bool fail(const std::string& what) {
        error = what + " at offset " + hex(position);
        return false;
    }

    bool bytes(void* into, uint64_t n, const char* what) {
        // Comparing n with left() avoids the sum position + n, which could overflow for a huge n.
        if (n > left()) {
            return fail(std::string("the file ends inside ") + what + " (" + std::to_string(n) + " bytes needed, " +
                        std::to_string(left()) + " left)");
        }
        // Clears end-of-file or failure bits left by an earlier read, since a seek on a failed
        // stream does nothing. Seeking before each read makes position the only truth, so data can
        // be skipped by adding to it.
        in.clear();
        in.seekg(std::streamoff(position));
        in.read(static_cast<char*>(into), std::streamsize(n));
        if (!in) return fail(std::string("reading ") + what + " failed");
        // Advances only after a complete read, so a failed read leaves position at its start.
        position += n;
        return true;
    }

    bool u32(uint32_t& value, const char* what) {
        uint8_t b[4];
        if (!bytes(b, 4, what)) return false;
        value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

    bool i32(int32_t& value, const char* what) {
        uint32_t raw = 0;
        if (!u32(raw, what)) return false;
        value = int32_t(raw);
        return true;
    }

    bool u64(uint64_t& value, const char* what) {
        uint8_t b[8];
        if (!bytes(b, 8, what)) return false;
        value = 0;
        // Runs from the last byte to the first because the highest byte is stored last.
        for (int i = 7; i >= 0; --i) value = value << 8 | b[i];
        return true;
    }

    // An i32 byte length, then that many bytes; the length is checked against
    // the rest of the file before the text is allocated.
    bool text(std::string& value, const char* what) {
        const uint64_t at = position;
        int32_t length = 0;
        if (!i32(length, what)) return false;
        if (length < 0) {
            // The four length bytes are already consumed here, so this puts the offset of the
            // field itself into the error.
            position = at;
            return fail(std::string(what) + " has the negative length " + std::to_string(length));
        }
        if (uint64_t(length) > left()) {
            position = at;
            return fail(std::string(what) + " has the length " + std::to_string(length) + " but only " +
                        std::to_string(left()) + " bytes follow");
        }
        value.assign(size_t(length), '\0');
        return bytes(value.data(), uint64_t(length), what);
    }

    bool wideText(std::u16string& value, const char* what) {
        const uint64_t at = position;
        std::string raw;
        if (!text(raw, what)) return false;
        // The stored length counts bytes, and a UTF-16 unit takes two, so an odd length cannot be
        // valid.
        if (raw.size() % 2 != 0) {
            position = at;
            return fail(std::string(what) + " has the odd UTF-16 length " + std::to_string(raw.size()));
        }
        value.resize(raw.size() / 2);
        for (size_t i = 0; i < value.size(); ++i) {
            // Low byte first: bytes E4 00 give 0x00E4. The uint8_t casts matter where char is
            // signed, as sign extension would otherwise set the upper bits.
            value[i] = char16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
        }
        return true;
    }
};

std::string entryName(const char* table, int32_t index, int32_t count) {
    return std::string(table) + " entry " + std::to_string(index + 1) + " of " + std::to_string(count);
}

bool readMessages(Reader& r, const char* table, int32_t count, std::vector<MessageEntry>& out) {
    // A count of 0 or below reads nothing. The count is not used to reserve memory, so an inflated
    // one runs into the end of the file and fails there.
    for (int32_t i = 0; i < count; ++i) {
        MessageEntry entry;
        const std::string name = entryName(table, i, count);
        if (!r.i32(entry.id, name.c_str()) || !r.wideText(entry.text, name.c_str())) return false;
        out.push_back(std::move(entry));
    }
    return true;
}

bool readTables(Reader& r, OverlayTables& tables) {
    uint32_t magic = 0;
    if (!r.u32(magic, "the overlay magic")) return false;
    if (magic != kOverlayMagic) {
        // Steps back over the four bytes just read, so the error names the offset of the magic.
        r.position -= 4;
        return r.fail("no overlay: the magic is " + hex(magic) + ", not " + hex(kOverlayMagic));
    }
    if (!r.u32(tables.header1, "the overlay header") || !r.u32(tables.header2, "the overlay header") ||
        !r.u64(tables.header3, "the overlay header")) {
        return false;
    }
    int32_t count = 0;
    if (!r.i32(count, "the configuration count")) return false;
    for (int32_t i = 0; i < count; ++i) {
        ConfigEntry entry;
        const std::string name = entryName("configuration", i, count);
        if (!r.i32(entry.key, name.c_str()) || !r.text(entry.value, name.c_str())) return false;
        tables.config.push_back(std::move(entry));
    }
    if (!r.i32(count, "the message count") || !readMessages(r, "message", count, tables.messages)) return false;
    int32_t tableCount = 0;
    if (!r.i32(tableCount, "the localized table count")) return false;
    for (int32_t t = 0; t < tableCount; ++t) {
        LocalizedTable table;
        const std::string name = entryName("localized table", t, tableCount);
        if (!r.text(table.language, name.c_str()) || !r.i32(count, name.c_str())) return false;
        const std::string entries = "localized table \"" + table.language + "\" message";
        if (!readMessages(r, entries.c_str(), count, table.entries)) return false;
        tables.localized.push_back(std::move(table));
    }
    return true;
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

bool readFileRecords(Reader& r, DecodedOverlay& overlay) {
    // The number of names, not the stored count alone, decides how many records are read: a count
    // of 3 with "a;b" gives two names and so two records.
    const std::vector<std::string> names =
        includedFileNames(effectiveValue(overlay.tables, keyNumber(Key::IncludedFileCount)),
                          effectiveValue(overlay.tables, keyNumber(Key::IncludedFileNames)));
    for (const std::string& name : names) {
        IncludedFileRecord record;
        record.name = name;
        record.recordOffset = r.position;
        uint64_t size = 0;
        const std::string what = "the size of included file " + name;
        if (!r.u64(size, what.c_str())) return false;
        // A stored size of 2^63 or more turns negative here and is then handled as a record
        // without data.
        record.size = int64_t(size);
        record.dataOffset = r.position;
        if (record.size > 0) {
            if (size > r.left()) {
                // Going back to the record's start puts that offset into the error. It also makes
                // left() include the 8-byte size field again, which the message subtracts.
                r.position = record.recordOffset;
                return r.fail("included file " + name + " has " + std::to_string(size) + " bytes but only " +
                              std::to_string(r.left() - 8) + " follow");
            }
            // Steps over the data without reading it. The check above ensures that this stays
            // within the file.
            r.position += size;
        }
        overlay.files.push_back(std::move(record));
    }
    return true;
}

void checkTrailer(Reader& r, DecodedOverlay& overlay) {
    uint8_t magic[4] = {};
    if (r.left() < 4) return;
    std::string ignored;
    // A second Reader with its own position and a throwaway error text, so the trailer check
    // changes neither r.position nor the caller's error.
    Reader probe{r.in, r.size, r.position, ignored};
    if (!probe.bytes(magic, 4, "the trailer")) return;
    overlay.trailerFound = std::equal(std::begin(magic), std::end(magic), std::begin(kTrailerMagic));
    if (!overlay.trailerFound) return;
    std::vector<uint8_t> chunk(kStreamChunkSize);
    while (probe.left() > 0) {
        const uint64_t n = std::min<uint64_t>(probe.left(), chunk.size());
        if (!probe.bytes(chunk.data(), n, "the trailer")) return;
        // Counts only the first n bytes, because after a short last read the rest of the buffer
        // still holds bytes of the previous chunk.
        overlay.trailerNonZeroBytes +=
            uint64_t(std::count_if(chunk.begin(), chunk.begin() + std::ptrdiff_t(n), [](uint8_t b) { return b != 0; }));
    }
}

}  // namespace

std::vector<std::string> includedFileNames(const std::string& countValue, const std::string& namesValue) {
    return includedFileNames(configIntValue(countValue), namesValue);
}

std::vector<std::string> includedFileNames(int32_t count, const std::string& namesValue) {
    std::vector<std::string> names;
    size_t start = 0;
    // Dropped empty names do not use up the count: "a;;b" with a count of 2 starts at 0, 2 and 3
    // and gives "a" and "b". After the last name start is one beyond the size, which ends the
    // loop.
    while (count > 0 && int32_t(names.size()) < count && start <= namesValue.size()) {
        size_t end = namesValue.find(';', start);
        if (end == std::string::npos) end = namesValue.size();
        if (end > start) names.push_back(namesValue.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool decodeOverlay(std::istream& in, uint64_t fileSize, DecodedOverlay& overlay, std::string& error) {
    // Resets a reused object completely. After a failure it holds whatever was decoded up to that
    // point.
    overlay = DecodedOverlay{};
    overlay.fileSize = fileSize;
    if (!overlayOffset(in, fileSize, overlay.overlayStart)) {
        error = "not a Windows executable, or its headers point outside the file";
        return false;
    }
    if (overlay.overlayStart >= fileSize) {
        error = "the executable carries no overlay (nothing behind its last section at offset " +
                hex(overlay.overlayStart) + ")";
        return false;
    }
    Reader r{in, fileSize, overlay.overlayStart, error};
    if (!readTables(r, overlay.tables)) return false;
    overlay.tablesEnd = r.position;
    if (!readFileRecords(r, overlay)) return false;
    overlay.filesEnd = r.position;
    // A missing trailer does not make decoding fail; callers see it in trailerFound.
    checkTrailer(r, overlay);
    return true;
}

bool decodeOverlayFile(const std::string& path, DecodedOverlay& overlay, std::string& error) {
    // Binary mode keeps offsets exact, since text mode on Windows translates line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg() answers -1 on a failed stream, which must be caught before the conversion to
    // unsigned.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = path + ": cannot read the file";
        return false;
    }
    if (!decodeOverlay(in, uint64_t(size), overlay, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool copyIncludedFileData(std::istream& in, const IncludedFileRecord& record, std::ostream& out, std::string& error) {
    if (record.size <= 0) return true;
    in.clear();
    in.seekg(std::streamoff(record.dataOffset));
    std::vector<uint8_t> chunk(kStreamChunkSize);
    uint64_t left = uint64_t(record.size);
    while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
        in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(n));
        // A short read fails before this chunk is written, but earlier chunks are already in out.
        if (size_t(in.gcount()) != n) {
            error = "included file " + record.name + " ends early";
            return false;
        }
        applyIncludedFileXor(chunk.data(), n);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n));
        left -= n;
    }
    // One check at the end is enough, because a failed output stream stays failed and ignores
    // later writes.
    if (!out) {
        error = "writing included file " + record.name + " failed";
        return false;
    }
    return true;
}

}  // namespace runko::format
