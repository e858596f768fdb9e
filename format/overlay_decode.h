// Reading a packaged executable back: the overlay's header and tables, where
// each included file's data lies, and whether the trailer is there. Every
// length is checked against what is left of the file before anything is read
// or allocated, so a damaged file gives an error text, never a crash.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "overlay_format.h"

namespace runko::format {

struct IncludedFileRecord {
    std::string name;           // relative name from key 2003, as the launcher writes it
    uint64_t recordOffset = 0;  // absolute offset of the size field
    int64_t size = 0;           // as stored; 0 or negative: no data follows
    uint64_t dataOffset = 0;    // absolute offset of the first data byte
};

struct DecodedOverlay {
    uint64_t fileSize = 0;
    uint64_t overlayStart = 0;  // end of the last section's raw data
    uint64_t tablesEnd = 0;     // where the included-file records begin
    uint64_t filesEnd = 0;      // behind the last included-file record
    OverlayTables tables;       // entries in file order, duplicates kept
    std::vector<IncludedFileRecord> files;
    bool trailerFound = false;         // the trailer magic directly behind the records
    uint64_t trailerNonZeroBytes = 0;  // non-zero bytes behind the trailer magic
};

// Decodes the file read through `in`, `fileSize` bytes long. On failure
// `error` says what is wrong and at which offset.
bool decodeOverlay(std::istream& in, uint64_t fileSize, DecodedOverlay& overlay, std::string& error);

// Opens and decodes a file (errors name the path).
bool decodeOverlayFile(const std::string& path, DecodedOverlay& overlay, std::string& error);

// Copies an included file's data, with the exclusive-or undone, to `out`.
bool copyIncludedFileData(std::istream& in, const IncludedFileRecord& record, std::ostream& out, std::string& error);

// The included files' names as the launcher takes them: key 2003 split at ";"
// with empty names dropped, at most as many as key 2002 counts.
std::vector<std::string> includedFileNames(const std::string& countValue, const std::string& namesValue);
// The same with the count already read as a number.
std::vector<std::string> includedFileNames(int32_t count, const std::string& namesValue);

}  // namespace runko::format
