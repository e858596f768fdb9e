#include "jar_file.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace runko::pack {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64EndLocator = 0x07064b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kLongestMember = 64 * 1024 * 1024;  // manifests and class files are far smaller
// The JDK refuses to read a manifest (or a signature file) larger than this,
// the default of its jdk.jar.maxSignatureFileSize: a jar with a larger one
// does not start anyway, and inflating it would only cost memory.
constexpr uint64_t kLongestManifest = 16000000;

uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t u32(const std::string& b, size_t at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }
uint64_t u64(const std::string& b, size_t at) { return uint64_t(u32(b, at)) | uint64_t(u32(b, at + 4)) << 32; }

// Where a member's compressed data starts and how it is stored.
struct Member {
    uint16_t method = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t headerOffset = 0;
};

class ZipReader {
public:
    explicit ZipReader(const fs::path& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = uint64_t(in_.tellg());
        }
    }

    bool open() const { return bool(in_); }

    bool read(uint64_t offset, size_t count, std::string& bytes) {
        if (offset > size_ || count > size_ - offset) return false;
        bytes.assign(count, '\0');
        in_.clear();
        in_.seekg(std::streamoff(offset));
        return bool(in_.read(bytes.data(), std::streamsize(count)));
    }

    // The central directory: every member by name.
    bool directory(std::map<std::string, Member>& members, std::string& error) {
        uint64_t count = 0, offset = 0, length = 0;
        if (!endOfDirectory(count, offset, length, error)) return false;
        std::string cd;
        if (length > kLongestMember * 4 || !read(offset, size_t(length), cd)) {
            error = "its central directory lies outside the file";
            return false;
        }
        size_t at = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (at + 46 > cd.size() || u32(cd, at) != kDirectoryEntry) {
                error = "its central directory is damaged";
                return false;
            }
            const size_t nameLength = u16(cd, at + 28), extraLength = u16(cd, at + 30),
                         commentLength = u16(cd, at + 32);
            if (at + 46 + nameLength + extraLength + commentLength > cd.size()) {
                error = "its central directory is damaged";
                return false;
            }
            Member member{u16(cd, at + 10), u32(cd, at + 20), u32(cd, at + 24), u32(cd, at + 42)};
            applyZip64Extra(cd.substr(at + 46 + nameLength, extraLength), member);
            members[cd.substr(at + 46, nameLength)] = member;
            at += 46 + nameLength + extraLength + commentLength;
        }
        return true;
    }

    bool content(const Member& member, std::string& data) {
        std::string header;
        if (member.size > kLongestMember || member.compressedSize > kLongestMember ||
            !read(member.headerOffset, 30, header) || u32(header, 0) != kLocalHeader) {
            return false;
        }
        std::string packed;
        if (!read(member.headerOffset + 30 + u16(header, 26) + u16(header, 28), size_t(member.compressedSize),
                  packed)) {
            return false;
        }
        if (member.method == kStored) {
            data = packed;
            return data.size() == member.size;
        }
        return member.method == kDeflated && inflateRaw(packed, size_t(member.size), data);
    }

private:
    bool endOfDirectory(uint64_t& count, uint64_t& offset, uint64_t& length, std::string& error) {
        const uint64_t tail = std::min<uint64_t>(size_, 22 + 65535);
        std::string bytes;
        if (size_ < 22 || !read(size_ - tail, size_t(tail), bytes)) {
            error = "it is not a zip archive";
            return false;
        }
        for (size_t at = bytes.size() - 22 + 1; at-- > 0;) {
            if (u32(bytes, at) != kEndOfDirectory) continue;
            count = u16(bytes, at + 10);
            length = u32(bytes, at + 12);
            offset = u32(bytes, at + 16);
            const uint64_t end = size_ - tail + at;
            std::string locator, record;
            if (end >= 20 && read(end - 20, 20, locator) && u32(locator, 0) == kZip64EndLocator &&
                read(u64(locator, 8), 56, record) && u32(record, 0) == kZip64End) {
                count = u64(record, 32);
                length = u64(record, 40);
                offset = u64(record, 48);
            }
            return true;
        }
        error = "it is not a zip archive (no end of central directory)";
        return false;
    }

    // Sizes and offsets too large for 32 bits are in the zip64 extra field.
    static void applyZip64Extra(const std::string& extra, Member& member) {
        for (size_t at = 0; at + 4 <= extra.size();) {
            const uint16_t id = u16(extra, at), length = u16(extra, at + 2);
            if (id == 1) {
                size_t field = at + 4;
                const size_t end = std::min(extra.size(), field + length);
                for (uint64_t* value : {&member.size, &member.compressedSize, &member.headerOffset}) {
                    if (*value != 0xFFFFFFFFu) continue;
                    if (field + 8 > end) break;
                    *value = u64(extra, field);
                    field += 8;
                }
            }
            at += 4 + size_t(length);
        }
    }

    static bool inflateRaw(const std::string& packed, size_t size, std::string& data) {
        data.assign(size, '\0');
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = uInt(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(data.data());
        stream.avail_out = uInt(size);
        const int result = inflate(&stream, Z_FINISH);
        const bool complete =
            (result == Z_STREAM_END || (size == 0 && result == Z_BUF_ERROR)) && stream.total_out == size;
        inflateEnd(&stream);
        return complete;
    }

    std::ifstream in_;
    uint64_t size_ = 0;
};

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// The manifest's main section: "Name: value" lines, a line beginning with a
// blank continues the one before, the first empty line ends the section.
std::map<std::string, std::string> manifestAttributes(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::map<std::string, std::string> attributes;
    std::string current;
    for (const std::string& l : lines) {
        if (l.empty()) break;
        if (l[0] == ' ') {
            if (!current.empty()) attributes[current] += l.substr(1);
            continue;
        }
        const size_t colon = l.find(": ");
        if (colon == std::string::npos) continue;
        current = lower(l.substr(0, colon));
        attributes[current] = l.substr(colon + 2);
    }
    return attributes;
}

uint16_t b16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }
uint32_t b32(const std::string& b, size_t at) { return uint32_t(b16(b, at)) << 16 | b16(b, at + 2); }

// The module name of a module-info.class: the Module attribute's name, found
// through the constant pool. "" when the class file is not one.
std::string moduleNameOf(const std::string& c) {
    if (c.size() < 10 || b32(c, 0) != 0xCAFEBABE) return "";
    const uint16_t poolCount = b16(c, 8);
    std::vector<size_t> at(poolCount, 0);
    std::vector<uint8_t> tag(poolCount, 0);
    size_t p = 10;
    for (uint16_t i = 1; i < poolCount; ++i) {
        if (p >= c.size()) return "";
        tag[i] = uint8_t(c[p]);
        at[i] = p + 1;
        switch (tag[i]) {
            case 1:
                if (p + 3 > c.size()) return "";
                p += 3 + b16(c, p + 1);
                break;
            case 7:
            case 8:
            case 16:
            case 19:
            case 20:
                p += 3;
                break;
            case 15:
                p += 4;
                break;
            case 3:
            case 4:
            case 9:
            case 10:
            case 11:
            case 12:
            case 17:
            case 18:
                p += 5;
                break;
            case 5:
            case 6:
                p += 9;
                ++i;
                break;
            default:
                return "";
        }
    }
    const auto utf8 = [&](uint16_t index) -> std::string {
        if (index == 0 || index >= poolCount || tag[index] != 1 || at[index] + 2 > c.size()) return "";
        return c.substr(at[index] + 2, b16(c, at[index]));
    };
    if (p + 8 > c.size()) return "";
    p += 6;  // access flags, this class, super class
    p += 2 + 2 * size_t(b16(c, p));
    for (int members = 0; members < 2; ++members) {  // fields, methods
        if (p + 2 > c.size()) return "";
        uint16_t count = b16(c, p);
        p += 2;
        while (count-- > 0) {
            if (p + 8 > c.size()) return "";
            uint16_t attributes = b16(c, p + 6);
            p += 8;
            while (attributes-- > 0) {
                if (p + 6 > c.size()) return "";
                p += 6 + b32(c, p + 2);
            }
        }
    }
    if (p + 2 > c.size()) return "";
    uint16_t attributes = b16(c, p);
    p += 2;
    while (attributes-- > 0 && p + 8 <= c.size()) {
        if (utf8(b16(c, p)) == "Module") {
            const uint16_t module = b16(c, p + 6);
            if (module == 0 || module >= poolCount || tag[module] != 19) return "";
            return utf8(b16(c, at[module]));
        }
        p += 6 + b32(c, p + 2);
    }
    return "";
}

// The first AWT or Swing class a class file's constant pool names
// ("javax/swing/JFrame"), "" when it names none. The pool's texts are
// scanned as they stand: class references and descriptors
// ("Ljava/awt/Frame;") both hold the name.
std::string guiClassNamedBy(const std::string& classFile) {
    for (const char* package : {"java/awt/", "javax/swing/"}) {
        const size_t at = classFile.find(package);
        if (at == std::string::npos) continue;
        size_t end = at;
        while (end < classFile.size() && (std::isalnum(uint8_t(classFile[end])) || classFile[end] == '/' ||
                                          classFile[end] == '$' || classFile[end] == '_')) {
            ++end;
        }
        return classFile.substr(at, end - at);
    }
    return "";
}

// The class-path entry as a file path: "%20" and the like decoded.
std::string decodeUrlPath(const std::string& url) {
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(uint8_t(url[i + 1])) &&
            std::isxdigit(uint8_t(url[i + 2]))) {
            path += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

std::string classEntryName(const std::string& className) {
    std::string name = className;
    std::replace(name.begin(), name.end(), '.', '/');
    return name + ".class";
}

// The main class's entry at the top of the jar: the bytecode every Java
// release runs (the versioned entries of a multi-release jar are for newer ones).
const Member* mainClassMember(const std::map<std::string, Member>& members, const std::string& className) {
    auto plain = members.find(classEntryName(className));
    return plain != members.end() ? &plain->second : nullptr;
}

}  // namespace

std::string JarFile::attribute(const std::string& name) const {
    auto found = attributes.find(lower(name));
    return found == attributes.end() ? "" : found->second;
}

bool JarFile::hasClass(const std::string& className) const {
    const std::string entry = classEntryName(className);
    if (entries.count(entry)) return true;
    const std::string versions = "META-INF/versions/";
    for (auto it = entries.lower_bound(versions); it != entries.end() && it->compare(0, versions.size(), versions) == 0;
         ++it) {
        const size_t slash = it->find('/', versions.size());
        if (slash != std::string::npos && it->compare(slash + 1, std::string::npos, entry) == 0) return true;
    }
    return false;
}

std::vector<std::string> JarFile::classPath() const {
    std::vector<std::string> paths;
    std::istringstream words(attribute("Class-Path"));
    for (std::string word; words >> word;) paths.push_back(decodeUrlPath(word));
    return paths;
}

std::string JarFile::declaredModule() const {
    return moduleName.empty() ? attribute("Automatic-Module-Name") : moduleName;
}

bool readJarFile(const fs::path& path, JarFile& jar, std::string& error, const std::string& mainClassOverride) {
    jar = JarFile{};
    ZipReader zip(path);
    if (!zip.open()) {
        error = "cannot be opened";
        return false;
    }
    std::map<std::string, Member> members;
    if (!zip.directory(members, error)) return false;
    for (auto&& [name, member] : members) jar.entries.insert(name);
    std::string data;
    auto manifest = members.find("META-INF/MANIFEST.MF");
    if (manifest != members.end()) {
        if (manifest->second.size > kLongestManifest) {
            error = "its manifest inflates to " + std::to_string(manifest->second.size) +
                    " bytes; Java reads manifests of at most " + std::to_string(kLongestManifest) + " bytes";
            return false;
        }
        if (!zip.content(manifest->second, data)) {
            error = "its manifest cannot be read";
            return false;
        }
        jar.attributes = manifestAttributes(data);
    }
    auto moduleInfo = members.find("module-info.class");
    if (moduleInfo != members.end() && zip.content(moduleInfo->second, data)) jar.moduleName = moduleNameOf(data);
    const std::string mainClass = mainClassOverride.empty() ? jar.attribute("Main-Class") : mainClassOverride;
    if (const Member* member = mainClass.empty() ? nullptr : mainClassMember(members, mainClass)) {
        if (zip.content(*member, data) && data.size() >= 8 && b32(data, 0) == 0xCAFEBABE) {
            jar.mainClassMajorVersion = b16(data, 6);
            jar.mainClassGuiName = guiClassNamedBy(data);
        }
    }
    return true;
}

bool readJarEntry(const fs::path& path, const std::string& entryName, std::string& data) {
    ZipReader zip(path);
    std::map<std::string, Member> members;
    std::string error;
    if (!zip.open() || !zip.directory(members, error)) return false;
    auto found = members.find(entryName);
    return found != members.end() && zip.content(found->second, data);
}

std::string javaReleaseOfClassVersion(int major) {
    if (major == 52) return "1.8";
    if (major > 52 && major < 1000) return std::to_string(major - 44);
    return "";
}

}  // namespace runko::pack
