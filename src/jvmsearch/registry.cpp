/*
 * Reads registry keys and values into owned C++ types and reports failure as an empty key, no
 * value or a shorter list. The value readers all rest on readValueBytes, which fetches type and
 * bytes in one call and enforces the byte limit; its callers then check the type and decode.
 * Character limits are exclusive and count UTF-16 units, while the registry counts bytes.
 */
#include "jvmsearch/registry.h"

namespace runko::jvmsearch {
namespace {

// Reads a value's type and bytes, growing the buffer when the value grew
// between the size query and the read. None when missing, unreadable or larger
// than maxBytes.
std::optional<std::vector<uint8_t>> readValueBytes(HKEY key, const std::wstring& name, size_t maxBytes, DWORD& type,
                                                   LONG* status) {
    DWORD size = 0;
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // ERROR_MORE_DATA brings the size now needed in got, and the next pass allocates for it. A
    // value sized at 10 bytes that grows to 40 fails with the 12-byte buffer and is read on the
    // second pass with 42. The attempt limit stops a value that keeps growing from holding the
    // loop.
    for (int attempt = 0; result == ERROR_SUCCESS && attempt < 8; ++attempt) {
        if (size > maxBytes) {
            result = ERROR_MORE_DATA;
            break;
        }
        std::vector<uint8_t> data(size + sizeof(wchar_t));  // room for a terminator the value may lack
        DWORD got = DWORD(data.size());
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &got);
        if (result == ERROR_SUCCESS) {
            // Checked again because the two spare bytes can admit a value that grew past the
            // limit: with maxBytes 4, a 6-byte value still fits the buffer.
            if (got > maxBytes) {
                result = ERROR_MORE_DATA;
                break;
            }
            data.resize(got);
            if (status) *status = ERROR_SUCCESS;
            return data;
        }
        if (result != ERROR_MORE_DATA) break;
        size = got;
        result = ERROR_SUCCESS;
    }
    if (status) *status = result;
    return std::nullopt;
}

}  // namespace

platform::UniqueHkey openKeyForReading(HKEY hive, const std::wstring& name, REGSAM viewFlags, LONG* status) {
    platform::UniqueHkey key;
    const LONG result = RegOpenKeyExW(hive, name.c_str(), 0, KEY_READ | viewFlags, key.put());
    if (status) *status = result;
    if (result != ERROR_SUCCESS) key.release();
    return key;
}

std::optional<std::wstring> readTextValue(HKEY key, const std::wstring& name, size_t maxChars, LONG* status) {
    DWORD type = REG_NONE;
    // A coarse limit with room for the terminator; the exact test follows once the text is cut at
    // its first zero. With maxChars 260 up to 522 bytes are read, but only 259 characters are
    // accepted.
    const auto bytes = readValueBytes(key, name, (maxChars + 1) * sizeof(wchar_t), type, status);
    if (!bytes) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        if (status) *status = ERROR_DATATYPE_MISMATCH;
        return std::nullopt;
    }
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');  // an odd last byte is dropped
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first: 0x41 0x00 gives 'A'.
        text[i] = wchar_t((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    if (text.size() >= maxChars) {
        if (status) *status = ERROR_MORE_DATA;
        return std::nullopt;
    }
    return text;
}

std::optional<std::wstring> readTextListValue(HKEY key, const std::wstring& name, size_t maxChars) {
    DWORD type = REG_NONE;
    const auto bytes = readValueBytes(key, name, (maxChars + 1) * sizeof(wchar_t), type, nullptr);
    if (!bytes) return std::nullopt;
    // The single-string case reads the value a second time to share the decoding, so the second
    // read decides.
    if (type == REG_SZ || type == REG_EXPAND_SZ) return readTextValue(key, name, maxChars);
    if (type != REG_MULTI_SZ) return std::nullopt;
    std::wstring list;
    std::wstring item;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const wchar_t c = wchar_t((*bytes)[i] | ((*bytes)[i + 1] << 8));
        if (c != L'\0') {
            item += c;
            continue;
        }
        // Each zero ends an item, and an empty item adds nothing, so the closing double zero
        // leaves no trailing ";". The strings "a", "" and "b" become "a;b".
        if (!item.empty()) list += (list.empty() ? L"" : L";") + item;
        item.clear();
    }
    if (!item.empty()) list += (list.empty() ? L"" : L";") + item;  // no final terminator
    if (list.size() >= maxChars) return std::nullopt;
    return list;
}

std::optional<std::vector<uint8_t>> readRawValue(HKEY key, const std::wstring& name, DWORD expectedType,
                                                 size_t maxBytes) {
    DWORD type = REG_NONE;
    auto bytes = readValueBytes(key, name, maxBytes, type, nullptr);
    if (!bytes || type != expectedType) return std::nullopt;
    return bytes;
}

std::optional<DWORD> readDwordValue(HKEY key, const std::wstring& name) {
    const auto bytes = readRawValue(key, name, REG_DWORD, sizeof(DWORD));
    // The size limit has already refused longer values; this refuses shorter ones before four
    // bytes are indexed. Bytes 01 02 00 00 give 513.
    if (!bytes || bytes->size() != sizeof(DWORD)) return std::nullopt;
    return DWORD((*bytes)[0]) | DWORD((*bytes)[1]) << 8 | DWORD((*bytes)[2]) << 16 | DWORD((*bytes)[3]) << 24;
}

std::vector<std::wstring> subkeyNames(HKEY key, size_t maxChars) {
    std::vector<std::wstring> names;
    std::wstring buffer(maxChars, L'\0');
    for (DWORD index = 0;; ++index) {
        // In and out: the call replaces the capacity with the name's length, so it must be set
        // anew for each index.
        DWORD length = DWORD(buffer.size());
        const LONG result = RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // too long for the buffer: skipped
        if (result != ERROR_SUCCESS) break;       // ERROR_NO_MORE_ITEMS, or a key that went away
        if (length < buffer.size()) names.emplace_back(buffer.data(), length);
    }
    return names;
}

}  // namespace runko::jvmsearch
