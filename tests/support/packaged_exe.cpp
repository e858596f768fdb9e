#include "support/packaged_exe.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace runko::test {
namespace {

struct DefaultText {
    int32_t id;
    const char16_t* text;
};

// The wording a packaging step writes by default.
constexpr DefaultText kEnglish[] = {
    {1000, u"Error"},
    {1001, u"No Java runtime was found on this system.\nDefine RUNKO_JAVA_HOME to point to an installed JDK or "
           u"JRE, or download a JRE from https://adoptium.net/."},
    {1002, u"The JVM found in your path is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an "
           u"installed JDK or JRE."},
    {1003, u"The {0} environment variable does not\npoint to a working JDK or JRE."},
    {1004, u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
           u"JDK or JRE."},
    {1005, u"The JVM could not be started. The maximum heap size (-Xmx) might be too large or an antivirus or "
           u"firewall tool could block the execution."},
    {1006, u"File or directory {0} not found or empty"},
    {1007, u"Wrong Parameter Usage"},
    {1008, u"The environment variable {0} has to be defined"},
    {1009, u"An internal error occurred (error code: {0})"},
    {1010, u"Couldn't load main class."},
    {1011, u"Main method not found."},
    {1012, u"Error"},
    {1013, u"Ok"},
    {1014, u"An error occurred while starting up {0}:"},
    {1015, u"You must be at least Poweruser to run this program."},
    {1016, u"No Java runtime was found on this system.\nDefine RUNKO_JAVA_HOME to point to an installed {0}-bit "
           u"JDK or JRE, or download a JRE from https://adoptium.net/."},
    {1017, u"The {0} environment variable does not\npoint to a working 32-bit JDK or JRE."},
    {1018, u"The {0} environment variable does not\npoint to a working 64-bit JDK or JRE."},
    {1019, u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
           u"32-bit JDK or JRE."},
    {1020, u"The JVM found at {0} is damaged.\nPlease reinstall or define RUNKO_JAVA_HOME\nto point to an installed "
           u"64-bit JDK or JRE."},
    {1021, u"Could not unpack the JVM. Antivirus software is probably interfering."},
    {20017, u""},
};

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
    bytes->resize(size_t(overlayStart));
    return *bytes;
}

size_t stringRecordSize(size_t length) { return 4 + length; }

}  // namespace

std::vector<format::MessageEntry> englishMessages() {
    std::vector<format::MessageEntry> messages;
    for (const DefaultText& entry : kEnglish) messages.push_back({entry.id, entry.text});
    return messages;
}

std::u16string englishMessage(int32_t id) {
    for (const DefaultText& entry : kEnglish)
        if (entry.id == id) return entry.text;
    return {};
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
    std::vector<uint8_t> overlay = overlayBytes(tables);
    for (const std::vector<uint8_t>& file : includedFiles) format::appendIncludedFile(overlay, file);
    format::appendTrailer(overlay);
    return writeLauncherWith(folder, fileName, overlay);
}

OverlayLayout overlayLayout(const format::OverlayTables& tables) {
    OverlayLayout layout;
    size_t at = format::kOverlayHeaderSize;
    layout.configCount = at;
    at += 4;
    for (const format::ConfigEntry& entry : tables.config) {
        layout.configEntries.push_back(at);
        at += 4 + stringRecordSize(entry.value.size());
    }
    layout.messageCount = at;
    at += 4;
    for (const format::MessageEntry& entry : tables.messages) {
        layout.messageEntries.push_back(at);
        at += 4 + stringRecordSize(entry.text.size() * 2);
    }
    layout.localizedCount = at;
    at += 4;
    for (const format::LocalizedTable& table : tables.localized) {
        layout.localizedTables.push_back(at);
        at += stringRecordSize(table.language.size()) + 4;
        for (const format::MessageEntry& entry : table.entries) at += 4 + stringRecordSize(entry.text.size() * 2);
    }
    layout.end = at;
    return layout;
}

void patchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace runko::test
