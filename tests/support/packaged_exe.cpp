/*
 * Makes launchers for the tests by putting overlay bytes behind the built launcher's image.
 * writePackagedExe composes a complete overlay from tables and included files, while
 * writeLauncherWith takes bytes as they are, so a test can also pass altered ones. overlayLayout
 * computes where each count and record lies in the table bytes, which gives patchU32 its
 * positions. The image is loaded once and shared by the whole process.
 */
#include "support/packaged_exe.h"

#include <gtest/gtest.h>

#include "default_messages.h"
#include "support/files.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

std::vector<uint8_t> loadLauncherImage() {
    const std::wstring path = runkoExe();
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes) {
        ADD_FAILURE() << "cannot read the built launcher " << utf8(path);
        return {};
    }
    uint64_t overlayStart = 0;
    if (!format::overlayOffset(*bytes, overlayStart) || overlayStart > bytes->size()) {
        ADD_FAILURE() << "the built launcher " << utf8(path) << " is no PE image with sections";
        return {};
    }
    // Cuts off whatever already follows the image, so that a test's overlay starts exactly where
    // overlayOffset points.
    bytes->resize(size_t(overlayStart));
    return *bytes;
}

// A 4-byte length comes before the string's bytes.
size_t stringRecordSize(size_t length) { return 4 + length; }

}  // namespace

// The wording runko-pack writes by default: one definition for the packager and
// the tests.
std::vector<format::MessageEntry> englishMessages() { return format::defaultMessages(); }

std::u16string englishMessage(Msg id) {
    // An id without a default text gives an empty string.
    const std::u16string* text = format::defaultMessageText(format::msgNumber(id));
    return text ? *text : std::u16string();
}

format::OverlayTables defaultTables(int executableKind) {
    format::OverlayTables tables;
    tables.config = {{101, "runkotest"}, {107, std::to_string(executableKind)}};
    tables.messages = englishMessages();
    return tables;
}

std::vector<uint8_t> overlayBytes(const format::OverlayTables& tables) {
    std::vector<uint8_t> bytes;
    format::appendTables(bytes, tables);
    return bytes;
}

const std::vector<uint8_t>& launcherImage() {
    // Loaded on first use. A failed load is kept too: the image stays empty and only the first
    // caller's test reports the reason.
    static const std::vector<uint8_t> image = loadLauncherImage();
    return image;
}

std::wstring writeLauncherWith(const std::wstring& folder, const std::wstring& fileName,
                               const std::vector<uint8_t>& overlay) {
    std::vector<uint8_t> bytes = launcherImage();
    bytes.insert(bytes.end(), overlay.begin(), overlay.end());
    const std::wstring path = folder + L"\\" + fileName;
    if (!writeFileBytes(path, bytes)) ADD_FAILURE() << "cannot write " << utf8(path);
    return path;
}

std::wstring writePackagedExe(const std::wstring& folder, const std::wstring& fileName,
                              const format::OverlayTables& tables,
                              const std::vector<std::vector<uint8_t>>& includedFiles) {
    // The order is fixed: tables, then the included files in the order given, then the trailer.
    std::vector<uint8_t> overlay = overlayBytes(tables);
    for (const std::vector<uint8_t>& file : includedFiles) format::appendIncludedFile(overlay, file);
    format::appendTrailer(overlay);
    return writeLauncherWith(folder, fileName, overlay);
}

// Offsets count from the overlay's start, not the executable's. The walk must follow the order and
// sizes that appendTables writes.
OverlayLayout overlayLayout(const format::OverlayTables& tables) {
    OverlayLayout layout;
    size_t at = format::kOverlayHeaderSize;
    layout.configCount = at;
    at += 4;
    for (const format::ConfigEntry& entry : tables.config) {
        layout.configEntries.push_back(at);
        // A 4-byte number comes before the value's record: "runkotest" takes 4 + 4 + 9 = 17 bytes.
        at += 4 + stringRecordSize(entry.value.size());
    }
    layout.messageCount = at;
    at += 4;
    for (const format::MessageEntry& entry : tables.messages) {
        layout.messageEntries.push_back(at);
        // Message texts are UTF-16, so each unit takes two bytes.
        at += 4 + stringRecordSize(entry.text.size() * 2);
    }
    layout.localizedCount = at;
    at += 4;
    for (const format::LocalizedTable& table : tables.localized) {
        layout.localizedTables.push_back(at);
        // The language's record is followed by a 4-byte entry count: "pt_BR" takes 4 + 5 + 4 = 13
        // bytes before its first message.
        at += stringRecordSize(table.language.size()) + 4;
        for (const format::MessageEntry& entry : table.entries) at += 4 + stringRecordSize(entry.text.size() * 2);
    }
    layout.end = at;
    return layout;
}

void patchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // Writes the low byte first; at() throws on a position outside the bytes.
    for (int i = 0; i < 4; ++i) bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

// wchar_t is 16 bits on Windows, so units copy one to one and surrogate pairs stay intact.
std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace runko::test
