#include "core/overlay.h"

#include <limits>

#include "core/config.h"
#include "core/locale.h"
#include "core/messages.h"
#include "core/overlay_internal.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "overlay_format.h"
#include "platform/win32.h"

namespace runko::core {
namespace {

// The DOS header's e_lfanew field: the file offset of the PE header.
constexpr int32_t kPeOffsetField = 60;
constexpr int32_t kSectionCountField = 6;         // in the PE header
constexpr int32_t kOptionalHeaderSizeField = 20;  // in the PE header
constexpr int32_t kSectionHeaderSize = 40;

std::map<int32_t, std::string>& configStoreForWriting() {
    static auto* store = new std::map<int32_t, std::string>;
    return *store;
}

std::map<int32_t, std::wstring>& messageStoreForWriting() {
    static auto* store = new std::map<int32_t, std::wstring>;
    return *store;
}

uint32_t& tablesEnd() {
    static uint32_t position = 0;
    return position;
}

uint32_t& unextracted() {
    static uint32_t position = 0;
    return position;
}

// 32-bit position arithmetic that wraps instead of overflowing, as the file
// position is only ever moved with 32-bit signed distances.
int32_t wrapped32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The size of the file a pass reads, taken once when the pass begins; outside a
// pass the primitives ask the system at each call.
struct PassFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    int64_t size = 0;
};

PassFile& currentPass() {
    static PassFile pass;
    return pass;
}

// A size that cannot be determined does not limit the lengths; the single read
// then fails as a short read.
int64_t querySize(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return std::numeric_limits<int64_t>::max();
    return size.QuadPart;
}

class PassScope {
public:
    explicit PassScope(HANDLE file) { currentPass() = {file, querySize(file)}; }
    ~PassScope() { currentPass() = {}; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
};

int64_t fileSize(HANDLE file) {
    const PassFile& pass = currentPass();
    return pass.file == file ? pass.size : querySize(file);
}

int64_t currentPosition(HANDLE file) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return position.QuadPart;
}

// Moves to an absolute position. A negative position (a distance that does not
// fit 31 bits) lies outside the file: the file goes to its end instead, so the
// next read is a short read and fails as reading past the end does.
void moveTo(HANDLE file, int32_t position) {
    if (position < 0) {
        SetFilePointer(file, 0, nullptr, FILE_END);
        return;
    }
    SetFilePointer(file, position, nullptr, FILE_BEGIN);
}

// A length field that can be honoured: not negative and not beyond the end of
// the file.
bool lengthFitsFile(HANDLE file, int32_t length) {
    if (length < 0) return false;
    return length <= fileSize(file) - currentPosition(file);
}

struct ReadOutcome {
    DWORD bytesRead;
    DWORD error;  // the system error code when the read call failed, else 0
    bool complete;
};

// The primitives' one read call.
ReadOutcome readOnce(HANDLE file, void* into, DWORD size) {
    DWORD bytesRead = 0;
    if (!ReadFile(file, into, size, &bytesRead, nullptr)) {
        const DWORD error = GetLastError();
        return {bytesRead, error, false};
    }
    return {bytesRead, 0, bytesRead == size};
}

uint64_t littleEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

template <typename Text>
void cutAtFirstZero(Text& text) {
    const size_t zero = text.find(typename Text::value_type(0));
    if (zero != Text::npos) text.resize(zero);
}

void skipConfigTable(HANDLE file) {
    const int32_t count = readInt(file);
    for (int32_t i = 0; i < count; ++i) {
        readInt(file);
        skipString(file);
    }
}

// Reads count message entries; stores them when a store is given, else
// discards them.
void readMessageEntries(HANDLE file, int32_t count, std::map<int32_t, std::wstring>* store) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = readInt(file);
        std::wstring text = readWString(file);
        if (store) (*store)[id] = std::move(text);
    }
}

// Tables are applied in file order, so a later matching table wins for every
// id it carries.
void applyLocalizedTables(HANDLE file, const std::string& localeCode, std::map<int32_t, std::wstring>& messages) {
    const int32_t tableCount = readInt(file);
    for (int32_t i = 0; i < tableCount; ++i) {
        const std::string tableCode = readString(file);
        const bool matches = localizedTableMatches(tableCode, localeCode);
        readMessageEntries(file, readInt(file), matches ? &messages : nullptr);
    }
}

}  // namespace

LastSectionFields lastSectionFields(int32_t peOffset, int16_t sectionCount, int16_t optionalHeaderSize) {
    // The last section header starts at E + 24 + S + 40 * (N - 1); its raw-data
    // size is 16 bytes into it, the raw-data offset right behind.
    const int32_t rawSizeAt =
        wrapped32(int64_t(peOffset) + optionalHeaderSize + int64_t(kSectionHeaderSize) * sectionCount);
    return {rawSizeAt, wrapped32(int64_t(rawSizeAt) + 4)};
}

bool localizedTableMatches(const std::string& tableCode, const std::string& localeCode) {
    return tableCode.size() <= localeCode.size() && localeCode.compare(0, tableCode.size(), tableCode) == 0;
}

platform::UniqueFile openOwnExecutable() {
    const std::wstring module = platform::moduleFileName();
    const std::wstring path = platform::longPathName(module).value_or(module);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        diag::logError(L"Could not open %p %d %s", file, error, path);
        core::failWithText(L"Error opening media file.");
    }
    return platform::UniqueFile(file);
}

void seekToOverlay(HANDLE file) {
    moveTo(file, kPeOffsetField);
    const int32_t peOffset = readInt(file);
    moveTo(file, wrapped32(int64_t(peOffset) + kSectionCountField));
    const int16_t sectionCount = readShort(file);
    moveTo(file, wrapped32(int64_t(peOffset) + kOptionalHeaderSizeField));
    const int16_t optionalHeaderSize = readShort(file);

    const LastSectionFields fields = lastSectionFields(peOffset, sectionCount, optionalHeaderSize);
    moveTo(file, fields.rawSizeAt);
    const int32_t rawSize = readInt(file);
    moveTo(file, fields.rawOffsetAt);
    const int32_t rawOffset = readInt(file);
    moveTo(file, wrapped32(int64_t(rawOffset) + rawSize));
}

int32_t readInt(HANDLE file) {
    uint8_t bytes[4];
    const ReadOutcome outcome = readOnce(file, bytes, sizeof bytes);
    if (!outcome.complete) {
        diag::logMessage(L"error %d %d\n", outcome.error, outcome.bytesRead);
        core::failWithText(L"Internal Error: readInt");
    }
    return static_cast<int32_t>(littleEndian(bytes, 4));
}

int64_t readLong(HANDLE file) {
    uint8_t bytes[8];
    const ReadOutcome outcome = readOnce(file, bytes, sizeof bytes);
    if (!outcome.complete) {
        diag::logMessage(L"error %d\n", outcome.error);
        core::failWithText(L"Internal Error: readLong");
    }
    return static_cast<int64_t>(littleEndian(bytes, 8));
}

int16_t readShort(HANDLE file) {
    uint8_t bytes[2];
    const ReadOutcome outcome = readOnce(file, bytes, sizeof bytes);
    if (!outcome.complete) {
        diag::logMessage(L"error %d\n", outcome.error);
        core::failWithText(L"Internal Error: readShort");
    }
    return static_cast<int16_t>(littleEndian(bytes, 2));
}

std::string readString(HANDLE file) {
    const int32_t length = readInt(file);
    if (!lengthFitsFile(file, length)) core::failWithText(L"Internal Error: readString");
    std::string value(size_t(length), '\0');
    if (length > 0 && !readOnce(file, value.data(), DWORD(length)).complete) {
        core::failWithText(L"Internal Error: readString");
    }
    cutAtFirstZero(value);
    return value;
}

std::wstring readWString(HANDLE file) {
    const int32_t length = readInt(file);
    if (length % 2 != 0 || !lengthFitsFile(file, length)) core::failWithText(L"Internal Error: readWString");
    static_assert(sizeof(wchar_t) == 2, "UTF-16 text is read straight into wchar_t");
    std::wstring value(size_t(length) / 2, L'\0');
    if (length > 0 && !readOnce(file, value.data(), DWORD(length)).complete) {
        core::failWithText(L"Internal Error: readWString");
    }
    cutAtFirstZero(value);
    return value;
}

// A negative length would move the file backwards into data already read; it
// is refused like a bad string length. A length beyond the end moves there, and
// the next read fails as reading past the end.
void skipString(HANDLE file) {
    const int32_t length = readInt(file);
    if (length < 0) core::failWithText(L"Internal Error: readString");
    SetFilePointer(file, length, nullptr, FILE_CURRENT);
}

void readOverlayHeader(HANDLE file) {
    if (static_cast<uint32_t>(readInt(file)) != format::kOverlayMagic) core::failWithText(L"Internal Error: magic");
    readInt(file);
    readInt(file);
    readLong(file);
}

void loadLaunchConfigFrom(HANDLE file) {
    PassScope pass(file);
    seekToOverlay(file);
    readOverlayHeader(file);
    // Read into a local map and publish it only when the whole table was read:
    // a failure part-way must not show texts from a half-read configuration
    // (the error caption falls back to configuration values).
    std::map<int32_t, std::string> entries;
    configStoreForWriting().clear();
    const int32_t count = readInt(file);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = readInt(file);
        std::string value = readString(file);
        entries[key] = std::move(value);
    }
    configStoreForWriting() = std::move(entries);
}

void loadMessageTablesFrom(HANDLE file, const std::function<void(std::string&)>& chooseLocale) {
    PassScope pass(file);
    seekToOverlay(file);
    readOverlayHeader(file);
    skipConfigTable(file);

    std::map<int32_t, std::wstring>& messages = messageStoreForWriting();
    messages.clear();
    readMessageEntries(file, readInt(file), &messages);

    std::string localeCode;
    chooseLocale(localeCode);
    setLocaleParts(localeCode);
    applyLocalizedTables(file, localeCode, messages);
    tablesEnd() = static_cast<uint32_t>(currentPosition(file));
}

void applyErrorDisplayForExecutableKind() {
    if (!format::showsErrorsInMessageBoxes(configInt(Key::ExecutableKind))) {
        diag::setErrorDisplay(diag::ErrorDisplay::Console);
    }
}

void loadLaunchConfig() {
    platform::UniqueFile file = openOwnExecutable();
    loadLaunchConfigFrom(file.get());
}

void loadMessageTables() {
    {
        platform::UniqueFile file = openOwnExecutable();
        loadMessageTablesFrom(file.get(), selectLocale);
    }
    applyErrorDisplayForExecutableKind();
}

uint32_t tablesEndPosition() { return tablesEnd(); }
uint32_t unextractedPosition() { return unextracted(); }
void setUnextractedPosition(uint32_t position) { unextracted() = position; }

const std::map<int32_t, std::string>& launchConfigStore() { return configStoreForWriting(); }
const std::map<int32_t, std::wstring>& messageStore() { return messageStoreForWriting(); }

}  // namespace runko::core
