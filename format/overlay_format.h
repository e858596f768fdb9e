// The configuration overlay: the block a packaged runko.exe carries behind the
// last section of its PE image. This header is the one definition of the format,
// used by the launcher's reader, by runko-pack and by the tests. Portable C++:
// it builds for Windows and for Linux (UTF-16 text is std::u16string here).
//
// Layout (all integers little-endian):
//   magic 0xE8E413D5 | u32 | u32 | u64                   header, values unused by the launcher
//   i32 C1, C1 x { i32 key, i32 len, len bytes 8-bit }     table 1: configuration
//   i32 C2, C2 x { i32 id,  i32 len, len bytes UTF-16LE }  table 2: messages
//   i32 C3, C3 x { i32 len, len bytes language code,
//                  i32 N, N x message entry }              localized message tables
//   per included file: i64 size, size bytes each XOR kIncludedFileXor
//   trailer: E8 E4 13 D5 followed by zero bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_source.h"

namespace runko::format {

constexpr uint32_t kOverlayMagic = 0xE8E413D5u;
// The trailer starts with the magic in big-endian order.
constexpr uint8_t kTrailerMagic[4] = {0xE8, 0xE4, 0x13, 0xD5};
// Number of zero bytes written behind the trailer magic.
constexpr size_t kTrailerPadding = 12;
// Every byte of an included file's data is stored combined with this value.
constexpr uint8_t kIncludedFileXor = 0xA7;

// Size of the fixed header in front of table 1: magic, two u32, one u64.
constexpr size_t kOverlayHeaderSize = 4 + 4 + 4 + 8;

struct MessageEntry {
    int32_t id = 0;
    std::u16string text;
};

struct LocalizedTable {
    std::string language;  // "de", "pt_BR", ...; empty matches every locale
    std::vector<MessageEntry> entries;
};

struct ConfigEntry {
    int32_t key = 0;
    std::string value;  // 8-bit text
};

struct OverlayTables {
    uint32_t header1 = 0;
    uint32_t header2 = 0;
    uint64_t header3 = 0;
    std::vector<ConfigEntry> config;
    std::vector<MessageEntry> messages;
    std::vector<LocalizedTable> localized;
};

// Appends the header and the three tables (everything in front of the
// included-files block).
void appendTables(std::vector<uint8_t>& out, const OverlayTables& tables);

// Appends one included file's record: its size, then its data combined with
// kIncludedFileXor. A size of 0 writes the size field alone.
void appendIncludedFile(std::vector<uint8_t>& out, const std::vector<uint8_t>& data);

// Appends the trailer that ends a packaged executable.
void appendTrailer(std::vector<uint8_t>& out);

// Combines each byte with kIncludedFileXor; applying it twice restores the data.
void applyIncludedFileXor(uint8_t* data, size_t size);

// Included files are copied through a buffer of this size, never held whole.
constexpr size_t kStreamChunkSize = 64 * 1024;

// Little-endian writers, also used by tests that build damaged overlays.
void appendU16(std::vector<uint8_t>& out, uint16_t v);
void appendU32(std::vector<uint8_t>& out, uint32_t v);
void appendU64(std::vector<uint8_t>& out, uint64_t v);

// Where the overlay of a PE image begins: the end of the raw data of the last
// entry of the section table. Returns false when the bytes are not a PE image
// or the headers point outside them.
bool overlayOffset(const std::vector<uint8_t>& image, uint64_t& offset);
// The same for the bytes of a source.
bool overlayOffset(ByteSource& source, uint64_t& offset);

// The launcher's reading of a value as a number: leading blanks skipped, an
// optional sign, decimal digits up to the first non-digit; 0 without digits.
// Values outside the signed 32-bit range are clamped to it.
int32_t configIntValue(const std::string& value);

// The included files' names as the launcher takes them: key 2003 split at ";"
// with empty names dropped, at most as many as key 2002 counts.
std::vector<std::string> includedFileNames(const std::string& countValue, const std::string& namesValue);
// The same with the count already read as a number.
std::vector<std::string> includedFileNames(int32_t count, const std::string& namesValue);

}  // namespace runko::format
