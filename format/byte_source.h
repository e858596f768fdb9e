// Where the overlay decoder's bytes come from: the launcher reads its own image
// through a file handle, runko-pack a file on disk, the tests and the fuzz
// targets a buffer in memory. The decoder asks for bytes at an offset and
// learns how many arrived and, when the read call itself failed, the system's
// error code, so each side can report a failure in its own words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace runko::format {

struct ByteRead {
    uint32_t bytes = 0;  // how many bytes arrived
    uint32_t error = 0;  // the system error code when the read call failed, else 0
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The length of the data, taken once when the source is made.
    virtual uint64_t size() const = 0;
    // Reads up to `count` bytes at `offset` with a single read call. An offset
    // at or beyond the end reads nothing, as a file does.
    virtual ByteRead readAt(uint64_t offset, void* into, uint32_t count) = 0;
};

// Bytes held in memory (the source does not own them).
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, uint64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit MemorySource(const std::string& bytes) : MemorySource(bytes.data(), bytes.size()) {}

    uint64_t size() const override { return size_; }

    ByteRead readAt(uint64_t offset, void* into, uint32_t count) override {
        if (offset >= size_) return {};
        const uint64_t available = size_ - offset;
        const uint32_t n = available < count ? uint32_t(available) : count;
        std::memcpy(into, data_ + offset, n);
        return {n, 0};
    }

private:
    const uint8_t* data_;
    uint64_t size_;
};

}  // namespace runko::format
