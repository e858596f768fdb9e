#include "overlay_file.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

namespace runko::pack {

format::ByteRead StreamSource::readAt(uint64_t offset, void* into, uint32_t count) {
    if (offset >= size_) return {};
    in_.clear();
    in_.seekg(std::streamoff(offset));
    in_.read(static_cast<char*>(into), std::streamsize(std::min<uint64_t>(count, size_ - offset)));
    return {uint32_t(in_.gcount()), 0};
}

bool decodeOverlayFile(const std::string& path, format::DecodedOverlay& overlay, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = path + ": cannot read the file";
        return false;
    }
    StreamSource source(in, uint64_t(size));
    if (!format::decodeOverlay(source, overlay, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool copyIncludedFileData(std::istream& in, const format::IncludedFileRecord& record, std::ostream& out,
                          std::string& error) {
    in.clear();
    in.seekg(0, std::ios::end);
    StreamSource source(in, uint64_t(std::max<std::streamoff>(in.tellg(), 0)));
    const auto write = [&](const uint8_t* data, size_t size) {
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return bool(out);
    };
    return format::copyIncludedFileData(source, record, write, error);
}

bool writeIncludedFile(std::ostream& out, std::istream& in, uint64_t size, std::string& error) {
    std::vector<uint8_t> field;
    format::appendU64(field, size);
    out.write(reinterpret_cast<const char*>(field.data()), std::streamsize(field.size()));
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(size, format::kStreamChunkSize)));
    uint64_t copied = 0;
    while (copied < size && out) {
        const size_t want = size_t(std::min<uint64_t>(size - copied, chunk.size()));
        in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(want));
        const size_t got = size_t(in.gcount());
        if (got != want) {
            error = "the input ended after " + std::to_string(copied + got) + " of " + std::to_string(size) + " bytes";
            return false;
        }
        format::applyIncludedFileXor(chunk.data(), got);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(got));
        copied += got;
    }
    if (!out) {
        error = "writing the output failed";
        return false;
    }
    return true;
}

void writeTrailer(std::ostream& out) {
    std::vector<uint8_t> trailer;
    format::appendTrailer(trailer);
    out.write(reinterpret_cast<const char*>(trailer.data()), std::streamsize(trailer.size()));
}

}  // namespace runko::pack
