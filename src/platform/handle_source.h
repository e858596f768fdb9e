// An open file handle as a byte source of the overlay reader. The handle's
// file pointer is moved only when a read asks for another offset than where
// the previous one ended, so reading field after field costs one read call
// each; a read at or beyond the end reads nothing, as ReadFile does.
#pragma once

#include <windows.h>

#include "byte_source.h"

namespace runko::platform {

class HandleSource final : public format::ByteSource {
public:
    // Takes the file's size, and the handle's current position as where the
    // next sequential read begins.
    explicit HandleSource(HANDLE file);

    uint64_t size() const override { return size_; }
    format::ByteRead readAt(uint64_t offset, void* into, uint32_t count) override;
    // Where the handle's file pointer stands.
    uint64_t filePosition() const { return position_; }

private:
    HANDLE file_;
    uint64_t size_;
    uint64_t position_;
};

}  // namespace runko::platform
