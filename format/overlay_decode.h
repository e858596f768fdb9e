// Reading a packaged executable back whole: the overlay's header and tables,
// where each included file's data lies, and whether the trailer is there. The
// fields are read by the launcher's own reader (overlay_reader.h); every
// length is checked against what is left of the source before anything is
// read or allocated, so a damaged file gives an error text, never a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_source.h"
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

// Decodes the whole source. On failure `error` says what is wrong and at
// which offset.
bool decodeOverlay(ByteSource& source, DecodedOverlay& overlay, std::string& error);

// Hands an included file's data, with the exclusive-or undone, to `write` in
// chunks of kStreamChunkSize; `write` answers false when it could not keep them.
bool copyIncludedFileData(ByteSource& source, const IncludedFileRecord& record,
                          const std::function<bool(const uint8_t*, size_t)>& write, std::string& error);

}  // namespace runko::format
