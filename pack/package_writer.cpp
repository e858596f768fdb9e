#include "package_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>

#include "overlay_format.h"
#include "temp_output.h"
#include "text_encoding.h"

namespace runko::pack {

namespace fs = std::filesystem;

namespace {

// Copies exactly count bytes in chunks. False means either a short read or a failed write; the
// caller tells them apart by testing the output stream.
bool copyBytes(std::istream& in, std::ostream& out, uint64_t count) {
    std::vector<char> chunk(format::kStreamChunkSize);
    while (count > 0 && out) {
        const size_t n = size_t(std::min<uint64_t>(count, chunk.size()));
        in.read(chunk.data(), std::streamsize(n));
        if (size_t(in.gcount()) != n) return false;
        out.write(chunk.data(), std::streamsize(n));
        count -= n;
    }
    return bool(out);
}

// What copyLauncherImage found and changed, handed to the later steps: the signature for the
// report, the checksum offset for writeChecksum.
struct LauncherImage {
    bool droppedSignature = false;
    size_t checksumOffset = 0;  // where to write the output's checksum; 0: none
};

// imageEnd is where the last section ends and the overlay will begin. Bytes from there up to size
// are not copied.
struct Launcher {
    std::ifstream in;
    uint64_t size = 0;
    uint64_t imageEnd = 0;
};

bool openLauncher(const std::string& path, Launcher& launcher, BuildReport& report, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(path), ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        error = "the launcher is not a regular file";  // a FIFO would block the build for ever
        return false;
    }
    launcher.in.open(fs::u8path(path), std::ios::binary);
    if (!launcher.in) {
        error = "cannot open the launcher";
        return false;
    }
    launcher.in.seekg(0, std::ios::end);
    launcher.size = uint64_t(launcher.in.tellg());
    if (!format::overlayOffset(launcher.in, launcher.size, launcher.imageEnd)) {
        error = "the launcher is not a Windows executable (no valid PE headers)";
        return false;
    }
    if (launcher.imageEnd > launcher.size) {
        error = "the launcher is cut short: its last section ends at offset " + std::to_string(launcher.imageEnd) +
                " but the file has " + std::to_string(launcher.size) + " bytes";
        return false;
    }
    report.launcherBytes = launcher.imageEnd;
    report.droppedBytes = launcher.size - launcher.imageEnd;
    if (report.droppedBytes >= 4) {
        uint8_t magic[4] = {};
        launcher.in.clear();
        launcher.in.seekg(std::streamoff(launcher.imageEnd));
        launcher.in.read(reinterpret_cast<char*>(magic), 4);
        const uint32_t value =
            uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 | uint32_t(magic[3]) << 24;
        report.replacedOverlay = value == format::kOverlayMagic;
    }
    launcher.in.clear();
    launcher.in.seekg(0);
    return true;
}

// Reads a little-endian value. The uint8_t casts keep a byte of 0x80 or more from being
// sign-extended where char is signed. The caller makes sure that four bytes are there.
uint32_t get32(const std::vector<char>& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The inverse of get32, lowest byte first: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

// Where the fields of the PE headers that packaging changes lie in the
// launcher's first bytes; 0 when the headers are not there.
struct PeFields {
    size_t symbolTable = 0;        // pointer to the COFF symbol table and symbol count
    size_t checksum = 0;           // the optional header's CheckSum
    size_t securityDirectory = 0;  // data directory 4: file offset and size of the signature
};

// Takes the header positions from the PE format. With the PE header at 128, the symbol table
// pointer is at 140 and the optional header at 152. For a 64-bit image (magic 0x20b) the checksum
// is then at 216, the data directories start at 264 and the signature's entry is at 296.
PeFields peFields(const std::vector<char>& head) {
    PeFields fields;
    if (head.size() < 64) return fields;
    const size_t pe = get32(head, 60);
    if (pe + 24 + 2 > head.size()) return fields;
    fields.symbolTable = pe + 12;
    const size_t optional = pe + 24;
    const unsigned magic = unsigned(uint8_t(head[optional])) | unsigned(uint8_t(head[optional + 1])) << 8;
    const size_t directories = optional + (magic == 0x20b ? 112 : 96);
    const size_t directoryCountAt = directories - 4;
    // The number of directories stands just before the first one. With fewer than five there is no
    // signature entry, and those bytes would belong to something else.
    if (directories + 5 * 8 > head.size() || get32(head, directoryCountAt) < 5) return fields;
    fields.checksum = optional + 64;
    fields.securityDirectory = directories + 4 * 8;
    return fields;
}

// Copies the launcher's image. Fields of its headers that would point into
// the overlay are cleared in the copy: the COFF symbol table of an unstripped
// build, and the signature of a signed launcher (the signature lies behind
// the image and is left out; it would not match the package anyway). A
// checksum is written again once the whole output is known.
bool copyLauncherImage(Launcher& launcher, std::ostream& out, LauncherImage& image) {
    // The headers are patched in memory, so the launcher file itself stays unchanged. An image
    // under 4096 bytes is read whole, and copyBytes then has nothing left to do.
    std::vector<char> head(size_t(std::min<uint64_t>(launcher.imageEnd, 4096)));
    launcher.in.read(head.data(), std::streamsize(head.size()));
    if (size_t(launcher.in.gcount()) != head.size()) return false;
    const PeFields fields = peFields(head);
    // A symbol table inside the image is copied along and keeps its pointer. One at or behind
    // imageEnd is left out, so pointer and count are both set to 0.
    if (fields.symbolTable && get32(head, fields.symbolTable) >= launcher.imageEnd &&
        get32(head, fields.symbolTable) != 0) {
        put32(head, fields.symbolTable, 0);
        put32(head, fields.symbolTable + 4, 0);
    }
    if (fields.securityDirectory && get32(head, fields.securityDirectory + 4) != 0) {
        image.droppedSignature = true;
        put32(head, fields.securityDirectory, 0);
        put32(head, fields.securityDirectory + 4, 0);
    }
    // A launcher without a checksum gets none in the output. Otherwise the field is zeroed here,
    // because peChecksum expects it to read 0.
    if (fields.checksum && get32(head, fields.checksum) != 0) {
        image.checksumOffset = fields.checksum;
        put32(head, fields.checksum, 0);
    }
    out.write(head.data(), std::streamsize(head.size()));
    return copyBytes(launcher.in, out, launcher.imageEnd - head.size());
}

// Passes every byte on to the output and keeps the PE checksum of what went
// through: the sum of the 16-bit little-endian words with the carries folded
// back in, plus the length. Summing while writing means the finished file is
// never opened a second time, so it stays held only by the temporary
// output's own handle (which the interrupt handler can delete through).
class ChecksummingBuffer : public std::streambuf {
public:
    explicit ChecksummingBuffer(std::streambuf* target) : target_(target) {}

    // The checksum of the bytes written so far, with the CheckSum field read as 0.
    uint32_t checksum() const {
        uint64_t folded = sum_;
        while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
        return uint32_t(folded + length_);
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const std::streamsize written = target_->sputn(data, count);
        for (std::streamsize i = 0; i < written; ++i) add(uint8_t(data[i]));
        return written;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override { return target_->pubsync(); }

private:
    // Even offsets are a word's low byte, odd ones its high byte. A 64-bit
    // sum of at most 0xFF00 per byte cannot overflow below 2^48 bytes, so
    // the carries are folded once, at the end.
    void add(uint8_t byte) {
        sum_ += uint64_t(byte) << ((length_ & 1) * 8);
        ++length_;
    }

    std::streambuf* target_;
    uint64_t sum_ = 0;
    uint64_t length_ = 0;
};

// Writes the checksum into the CheckSum field of the output written so far,
// then returns to its end.
bool writeChecksum(std::ostream& out, size_t offset, uint32_t checksum) {
    std::vector<char> field(4);
    put32(field, 0, checksum);
    const std::streampos end = out.tellp();
    out.seekp(std::streamoff(offset));
    out.write(field.data(), 4);
    out.seekp(end);
    return bool(out);
}

// Appends the included files in the order of description.files and stops at the first failure. The
// sizes were settled beforehand and are part of the total, so a source that has changed its length
// since then must fail.
bool writeFiles(const Description& description, std::ostream& out, const std::string& outputPath,
                std::vector<Diagnostic>& diagnostics) {
    for (const IncludedFile& file : description.files) {
        std::ifstream in(file.sourcePath, std::ios::binary);
        std::string error;
        if (!in) {
            error = "cannot open the source";
        } else if (format::writeIncludedFile(out, in, file.size, error) && in.peek() != std::char_traits<char>::eof()) {
            error = "the source grew while it was packed";
        }
        // The output is tested first: when writing fails, the blame goes to the output and not to
        // the source that was being copied.
        if (!out) {
            diagnostics.push_back({outputPath, 0, 0, "writing the output failed (disk full?)"});
            return false;
        }
        if (!error.empty()) {
            diagnostics.push_back(
                {description.path, file.line, 1,
                 "included file " + latin1ToUtf8(file.name) + " (" + file.sourcePath.u8string() + "): " + error});
            return false;
        }
    }
    return true;
}

}  // namespace

bool writePackage(const Description& description, const std::string& launcherPath, const std::string& outputPath,
                  BuildReport& report, std::vector<Diagnostic>& diagnostics) {
    report = BuildReport{};
    const auto fail = [&](const std::string& file, const std::string& text) {
        diagnostics.push_back({file, 0, 0, text});
        return false;
    };
    Launcher launcher;
    std::string error;
    if (!openLauncher(launcherPath, launcher, report, error)) return fail(launcherPath, error);

    std::vector<uint8_t> tables;
    format::appendTables(tables, overlayTables(description));
    uint64_t total = launcher.imageEnd + tables.size();
    for (const IncludedFile& file : description.files) total += 8 + file.size;
    if (total > kMaxPackagedSize) {
        return fail(description.path, "the packaged executable would reach offset " + std::to_string(total) +
                                          "; the launcher reads its overlay and included files only below 2 GiB");
    }
    std::vector<uint8_t> trailer;
    format::appendTrailer(trailer);
    report.totalBytes = total + trailer.size();

    const fs::path output = fs::u8path(outputPath);
    TempOutput temp;
    if (!temp.create(fs::absolute(output))) {
        return fail(outputPath, "cannot create a temporary file in the output's folder");
    }
    ChecksummingBuffer summed(temp.stream().rdbuf());
    std::ostream out(&summed);
    LauncherImage image;
    if (!copyLauncherImage(launcher, out, image)) {
        return out ? fail(launcherPath, "reading the launcher failed")
                   : fail(outputPath, "writing the output failed (disk full?)");
    }
    report.droppedSignature = image.droppedSignature;
    out.write(reinterpret_cast<const char*>(tables.data()), std::streamsize(tables.size()));
    if (!writeFiles(description, out, outputPath, diagnostics)) return false;
    format::writeTrailer(out);
    if (!out.flush()) return fail(outputPath, "writing the output failed (disk full?)");
    if (image.checksumOffset && !writeChecksum(temp.stream(), image.checksumOffset, summed.checksum())) {
        return fail(outputPath, "writing the output's checksum failed");
    }
    if (!temp.close()) return fail(outputPath, "writing the output failed (disk full?)");
    std::error_code ec;
    fs::permissions(temp.path(), fs::status(fs::u8path(launcherPath)).permissions(), ec);
    if (!temp.commit(output, ec))
        return fail(outputPath, "cannot move the finished output into place: " + ec.message());
    return true;
}

}  // namespace runko::pack
