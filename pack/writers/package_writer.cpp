#include "package_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "config_keys.h"
#include "overlay_file.h"
#include "overlay_format.h"
#include "temp_output.h"
#include "text_encoding.h"

namespace runko::pack {

namespace fs = std::filesystem;

namespace {

struct LauncherImage {
    bool droppedSignature = false;
    size_t checksumOffset = 0;  // where to write the output's checksum; 0: none
    std::string executionLevel;
    std::string levelError;  // why the level could not be written
};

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
    StreamSource source(launcher.in, launcher.size);
    if (!format::overlayOffset(source, launcher.imageEnd)) {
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

uint32_t get32(const std::vector<char>& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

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
    if (directories + 5 * 8 > head.size() || get32(head, directoryCountAt) < 5) return fields;
    fields.checksum = optional + 64;
    fields.securityDirectory = directories + 4 * 8;
    return fields;
}

const std::string kElementStart = "<requestedExecutionLevel";
const std::string kElementEnd = "/>";

}  // namespace

std::string executionLevel(const Description& description) {
    const auto given = description.config.find(format::keyNumber(format::Key::ExecutionLevel));
    if (given != description.config.end()) return given->second;
    const auto account = description.config.find(format::keyNumber(format::Key::ServiceAccount));
    if (account != description.config.end() && !account->second.empty()) {
        std::string lower;
        for (char c : account->second) lower += char(std::tolower(uint8_t(c)));
        if (lower != "localsystem") return "as_invoker";
    }
    return "require_administrator";
}

bool setManifestExecutionLevel(std::vector<char>& image, const std::string& level, std::string& error) {
    const std::string_view bytes(image.data(), image.size());
    const size_t start = bytes.find(kElementStart);
    // An image without a level is not runko's launcher (a test's stand-in):
    // there is nothing to rewrite.
    if (start == std::string_view::npos) return true;
    if (bytes.find(kElementStart, start + 1) != std::string_view::npos) {
        error = "the launcher holds more than one requestedExecutionLevel";
        return false;
    }
    const size_t attributes = start + kElementStart.size();
    const size_t end = bytes.find(kElementEnd, attributes);
    if (end == std::string_view::npos || end - attributes > 200) {
        error = "the launcher's requestedExecutionLevel element does not end";
        return false;
    }
    const std::string value = level == "as_invoker" ? "asInvoker" : "requireAdministrator";
    std::string text = " level=\"" + value + "\" uiAccess=\"false\"";
    if (text.size() > end - attributes) {
        error = "the launcher's requestedExecutionLevel element is too short for the level";
        return false;
    }
    // Blanks between attributes and the element's end are part of XML.
    text.resize(end - attributes, ' ');
    std::copy(text.begin(), text.end(), image.begin() + std::ptrdiff_t(attributes));
    return true;
}

namespace {

// Copies the launcher's image. Fields of its headers that would point into
// the overlay are cleared in the copy: the COFF symbol table of an unstripped
// build, and the signature of a signed launcher (the signature lies behind
// the image and is left out; it would not match the package anyway). A
// checksum is written again once the whole output is known. The manifest's
// execution level is written as the package asks.
bool copyLauncherImage(Launcher& launcher, std::ostream& out, LauncherImage& image) {
    // The image is read whole: the manifest lies in its resources, anywhere.
    std::vector<char> head(size_t(launcher.imageEnd));
    launcher.in.read(head.data(), std::streamsize(head.size()));
    if (size_t(launcher.in.gcount()) != head.size()) return false;
    if (!setManifestExecutionLevel(head, image.executionLevel, image.levelError)) return false;
    const PeFields fields = peFields(head);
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
    if (fields.checksum && get32(head, fields.checksum) != 0) {
        image.checksumOffset = fields.checksum;
        put32(head, fields.checksum, 0);
    }
    out.write(head.data(), std::streamsize(head.size()));
    return bool(out);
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

bool writeFiles(const Description& description, std::ostream& out, const std::string& outputPath,
                std::vector<Diagnostic>& diagnostics) {
    for (const IncludedFile& file : description.files) {
        std::ifstream in(file.sourcePath, std::ios::binary);
        std::string error;
        if (!in) {
            error = "cannot open the source";
        } else if (pack::writeIncludedFile(out, in, file.size, error) && in.peek() != std::char_traits<char>::eof()) {
            error = "the source grew while it was packed";
        }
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
    image.executionLevel = executionLevel(description);
    if (!copyLauncherImage(launcher, out, image)) {
        if (!image.levelError.empty()) return fail(launcherPath, image.levelError);
        return out ? fail(launcherPath, "reading the launcher failed")
                   : fail(outputPath, "writing the output failed (disk full?)");
    }
    report.droppedSignature = image.droppedSignature;
    out.write(reinterpret_cast<const char*>(tables.data()), std::streamsize(tables.size()));
    if (!writeFiles(description, out, outputPath, diagnostics)) return false;
    pack::writeTrailer(out);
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
