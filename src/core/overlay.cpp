#include "core/overlay.h"

#include "core/config.h"
#include "core/launch_state.h"
#include "core/locale.h"
#include "core/messages.h"
#include "core/overlay_internal.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "overlay_format.h"
#include "overlay_reader.h"
#include "platform/handle_source.h"
#include "platform/win32.h"

namespace runko::core {
namespace {

using format::OverlayField;
using format::OverlayReader;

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

template <typename Text>
void cutAtFirstZero(Text& text) {
    const size_t zero = text.find(typename Text::value_type(0));
    if (zero != Text::npos) text.resize(zero);
}

// Ends the process with the text of the kind of field that failed, logging
// the system error code (and for a 32-bit value the bytes that arrived) of a
// short read of a fixed-size field.
[[noreturn]] void failReading(const format::OverlayReadError& error) {
    const DWORD systemError = error.read.error;
    switch (error.field) {
        case OverlayField::Int:
            diag::logMessage(L"error %d %d\n", systemError, DWORD(error.read.bytes));
            core::failWithText(L"Internal Error: readInt");
        case OverlayField::Long:
            diag::logMessage(L"error %d\n", systemError);
            core::failWithText(L"Internal Error: readLong");
        case OverlayField::Short:
            diag::logMessage(L"error %d\n", systemError);
            core::failWithText(L"Internal Error: readShort");
        case OverlayField::String:
            core::failWithText(L"Internal Error: readString");
        case OverlayField::WideString:
            core::failWithText(L"Internal Error: readWString");
        case OverlayField::Magic:
            core::failWithText(L"Internal Error: magic");
    }
    core::failWithText(L"Internal Error: readInt");
}

// One field read at the handle's current position; the handle is left behind it.
template <typename Read>
void readAtFilePointer(HANDLE file, Read&& read) {
    platform::HandleSource source(file);
    OverlayReader reader(source, source.filePosition());
    if (!read(reader)) failReading(reader.error());
    if (reader.position() != source.filePosition()) {
        LARGE_INTEGER to{};
        to.QuadPart = LONGLONG(reader.position());
        SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
    }
}

template <typename Value, typename Field>
Value readField(HANDLE file, Field field) {
    Value value{};
    readAtFilePointer(file, [&](OverlayReader& reader) { return (reader.*field)(value); });
    return value;
}

}  // namespace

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
    readAtFilePointer(file, [](OverlayReader& reader) { return format::seekToOverlay(reader); });
}

int32_t readInt(HANDLE file) { return readField<int32_t>(file, &OverlayReader::readInt); }
int64_t readLong(HANDLE file) { return readField<int64_t>(file, &OverlayReader::readLong); }
int16_t readShort(HANDLE file) { return readField<int16_t>(file, &OverlayReader::readShort); }

std::string readString(HANDLE file) {
    std::string value = readField<std::string>(file, &OverlayReader::readString);
    cutAtFirstZero(value);
    return value;
}

std::wstring readWString(HANDLE file) {
    std::wstring value = readField<std::wstring>(file, &OverlayReader::readWString<std::wstring>);
    cutAtFirstZero(value);
    return value;
}

void skipString(HANDLE file) {
    readAtFilePointer(file, [](OverlayReader& reader) { return reader.skipString(); });
}

void loadLaunchConfigFrom(HANDLE file) {
    platform::HandleSource source(file);
    OverlayReader reader(source);
    // Read into a local map and publish it only when the whole table was read:
    // a failure part-way must not show texts from a half-read configuration
    // (the error caption falls back to configuration values).
    std::map<int32_t, std::string> entries;
    configStoreForWriting().clear();
    const auto store = [&](int32_t key, std::string&& value) {
        cutAtFirstZero(value);
        entries[key] = std::move(value);
    };
    if (!format::readLaunchConfig(reader, store)) failReading(reader.error());
    configStoreForWriting() = std::move(entries);
}

void loadMessageTablesFrom(HANDLE file, const std::function<void(std::string&)>& chooseLocale) {
    platform::HandleSource source(file);
    OverlayReader reader(source);
    std::map<int32_t, std::wstring>& messages = messageStoreForWriting();
    messages.clear();
    const auto store = [&](int32_t id, std::wstring&& text) {
        cutAtFirstZero(text);
        messages[id] = std::move(text);
    };
    const auto locale = [&] {
        std::string localeCode;
        chooseLocale(localeCode);
        setLocaleParts(localeCode);
        return localeCode;
    };
    if (!format::readMessageTables<std::wstring>(reader, store, locale)) failReading(reader.error());
    tablesEnd() = static_cast<uint32_t>(reader.position());
}

void applyErrorDisplayForExecutableKind() {
    launchState().executableKind = configInt(Key::ExecutableKind);
    if (!format::showsErrorsInMessageBoxes(launchState().executableKind)) {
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
