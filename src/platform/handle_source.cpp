#include "platform/handle_source.h"

#include <limits>

namespace runko::platform {
namespace {

// A size that cannot be determined does not limit the lengths; the read of a
// field then fails as a short read.
uint64_t querySize(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return std::numeric_limits<int64_t>::max();
    return uint64_t(size.QuadPart);
}

uint64_t queryPosition(HANDLE file) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return uint64_t(position.QuadPart);
}

}  // namespace

HandleSource::HandleSource(HANDLE file) : file_(file), size_(querySize(file)), position_(queryPosition(file)) {}

format::ByteRead HandleSource::readAt(uint64_t offset, void* into, uint32_t count) {
    if (offset != position_) {
        LARGE_INTEGER to{};
        to.QuadPart = LONGLONG(offset);
        SetFilePointerEx(file_, to, nullptr, FILE_BEGIN);
        position_ = offset;
    }
    DWORD bytesRead = 0;
    const BOOL ok = ReadFile(file_, into, count, &bytesRead, nullptr);
    const DWORD error = ok ? 0 : GetLastError();
    position_ += bytesRead;
    return {uint32_t(bytesRead), uint32_t(error)};
}

}  // namespace runko::platform
