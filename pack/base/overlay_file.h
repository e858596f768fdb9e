// runko-pack's side of the overlay codec: packaged executables on disk read
// through the launcher's decoder, and the stream writers of the included files
// and the trailer.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "byte_source.h"
#include "overlay_decode.h"

namespace runko::pack {

// A seekable input stream as the decoder's byte source (the stream is not owned).
class StreamSource : public format::ByteSource {
public:
    StreamSource(std::istream& in, uint64_t size) : in_(in), size_(size) {}
    uint64_t size() const override { return size_; }
    format::ByteRead readAt(uint64_t offset, void* into, uint32_t count) override;

private:
    std::istream& in_;
    uint64_t size_;
};

// Opens and decodes a file (errors name the path).
bool decodeOverlayFile(const std::string& path, format::DecodedOverlay& overlay, std::string& error);

// Copies an included file's data, with the exclusive-or undone, from the
// packaged executable read through `in` to `out`.
bool copyIncludedFileData(std::istream& in, const format::IncludedFileRecord& record, std::ostream& out,
                          std::string& error);

// Writes one included file's record to out: the size field, then `size` bytes
// read from `in`, combined with kIncludedFileXor, in chunks of kStreamChunkSize.
// Returns false with a description in `error` when `in` ends before `size`
// bytes or a stream fails.
bool writeIncludedFile(std::ostream& out, std::istream& in, uint64_t size, std::string& error);

// Writes the trailer that ends a packaged executable.
void writeTrailer(std::ostream& out);

}  // namespace runko::pack
