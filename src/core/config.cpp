#include "core/config.h"

#include <cstring>
#include <vector>

#include "core/overlay.h"
#include "diag/log.h"
#include "overlay_format.h"

namespace runko::core {
namespace {

// configInt reads through a buffer of this size, so an over-long value is
// truncated and logged like any other.
constexpr size_t kIntBufferSize = 6000;
// The size of a message text buffer at every caller.
constexpr size_t kMessageBufferSize = 6000;
constexpr size_t kInitialWideningCapacity = 6000;
// The widening buffer keeps this many characters spare.
constexpr size_t kWideningReserve = 10;

const std::string* findValue(int32_t key) {
    const std::map<int32_t, std::string>& store = launchConfigStore();
    const auto found = store.find(key);
    return found == store.end() ? nullptr : &found->second;
}

void logTruncation(int32_t key, size_t size, size_t length) {
    diag::logMessage(L"ERROR: config string %d truncated (%d %d)", key, static_cast<long long>(size),
                     static_cast<long long>(length));
}

// Room for text in a buffer of `size` units, one being kept for the zero.
size_t roomFor(size_t size) { return size == 0 ? 0 : size - 1; }

// Per thread, as widening runs on the main thread and on the JVM thread and the
// result stays in the buffer until the caller copied it.
std::vector<wchar_t>& wideningBuffer() {
    thread_local std::vector<wchar_t> buffer(kInitialWideningCapacity);
    return buffer;
}

}  // namespace

void configString(int32_t key, std::string& target) {
    if (const std::string* value = findValue(key)) target += *value;
}

void configWString(int32_t key, std::wstring& target) {
    if (const std::string* value = findValue(key)) target += widenConfig(value->c_str());
}

int32_t configInt(int32_t key) {
    std::string text;
    configIntoBuffer(key, text, kIntBufferSize);
    return format::configIntValue(text);
}

bool configHas(Key key) { return findValue(keyNumber(key)) != nullptr; }

std::string configCopy(int32_t key) {
    const std::string* value = findValue(key);
    return value ? *value : std::string();
}

size_t configIntoBuffer(int32_t key, std::string& target, size_t size) {
    target.clear();
    const std::string* value = findValue(key);
    if (!value) return 0;
    const size_t room = roomFor(size);
    if (value->size() > room) logTruncation(key, size, value->size());
    target.assign(*value, 0, room);
    return target.size();
}

// A widened value that does not fit is truncated and logged as configIntoBuffer
// does for 8-bit buffers.
size_t configIntoWBuffer(Key key, std::wstring& target, size_t capacity) {
    target.clear();
    const std::string* value = findValue(keyNumber(key));
    if (!value) return 0;
    const size_t room = roomFor(capacity);
    if (value->size() > room) logTruncation(keyNumber(key), capacity, value->size());
    target = widenConfig(value->c_str());
    if (target.size() > room) target.resize(room);
    return target.size();
}

void configString(Key key, std::string& target) { configString(keyNumber(key), target); }
void configWString(Key key, std::wstring& target) { configWString(keyNumber(key), target); }
int32_t configInt(Key key) { return configInt(keyNumber(key)); }
std::string configCopy(Key key) { return configCopy(keyNumber(key)); }
size_t configIntoBuffer(Key key, std::string& target, size_t size) {
    return configIntoBuffer(keyNumber(key), target, size);
}

const wchar_t* widenConfig(const char* text) {
    if (text == nullptr) return nullptr;
    std::vector<wchar_t>& buffer = wideningBuffer();
    const size_t length = std::strlen(text);
    size_t capacity = buffer.size();
    while (length > capacity - kWideningReserve) capacity *= 2;
    if (capacity != buffer.size()) {
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(capacity);
    }
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    buffer[length] = L'\0';
    return buffer.data();
}

bool messageTableText(int32_t id, std::wstring& target) {
    const std::map<int32_t, std::wstring>& store = messageStore();
    const auto found = store.find(id);
    if (found == store.end()) {
        target.clear();
        return false;
    }
    target.assign(found->second, 0, roomFor(kMessageBufferSize));
    return true;
}

}  // namespace runko::core
