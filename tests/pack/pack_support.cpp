/*
 * Prepares the input of the runko-pack tests and collects their results: scratch folders, a
 * minimal PE image, a full description with its files, and jars and class files put together byte
 * by byte. A test writes its input into a ScratchDir, runs the program through the shell, and
 * compares the captured exit code and streams or the bytes of the packaged file. Helpers that
 * write files or take an overlay apart throw std::runtime_error when they fail, so a broken setup
 * is not taken for a result.
 */
#include "pack_support.h"

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "overlay_decode.h"
#include "overlay_file.h"
#include "overlay_format.h"

namespace runko::packtest {

// create_directory returns false when the folder already exists, so a name taken by another test
// leads to a new random number, not to a shared folder. Other failures leave the loop as an
// exception.
ScratchDir::ScratchDir() {
    std::random_device random;
    for (;;) {
        path = fs::temp_directory_path() / ("runko-pack-test-" + std::to_string(random()));
        if (fs::create_directory(path)) return;
    }
}

// The parent returns at once with fork's result; the rest runs in the child alone, so setenv
// leaves the test's own PATH as it is. execv does not search PATH, so args must not be empty and
// args[0] has to be a path to the program.
pid_t startProgram(const std::vector<std::string>& args, const std::string& path) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
    // from the test process, which would otherwise run or appear a second time.
    _exit(127);
}

ScratchDir::~ScratchDir() {
    // With the error_code overload a failed removal is ignored; an exception leaving the
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // A bare file name has an empty parent path, which is no folder to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

void put16(std::string& image, size_t at, uint16_t v) {
    image[at] = char(v);
    image[at + 1] = char(v >> 8);
}

// Lowest byte first: put32(image, 60, 0x80) stores 80 00 00 00. The bytes are overwritten, so the
// image must already reach that far.
void put32(std::string& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + size_t(i)] = char(v >> (8 * i));
}

std::string shellQuote(const std::string& word) {
    std::string quoted = "'";
    // Nothing but a single quote is special inside single quotes, so each one closes the word,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// Sets just the header fields needed to find the end of the last section. imageSize must be at
// least 0x200, the room of the headers; with the default 0x400 the section has 0x200 raw bytes
// from offset 0x200, so anything appended at 0x400 lies behind it.
std::string fakeLauncher(size_t imageSize) {
    const size_t pe = 0x80, optionalSize = 0xF0, rawStart = 0x200;
    std::string image(imageSize, '\xCC');
    std::fill(image.begin(), image.begin() + rawStart, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 60, pe);
    // The length is given because the signature contains zero bytes, at which a plain literal
    // would end.
    image.replace(pe, 4, std::string("PE\0\0", 4));
    put16(image, pe + 4, 0x8664);  // machine: x64
    put16(image, pe + 6, 1);       // one section
    put16(image, pe + 20, optionalSize);
    // The section table follows the signature (4 bytes), the file header (20) and the optional
    // header: 0x80 + 24 + 0xF0 = 0x188. Its one entry of 40 bytes ends at 0x1B0, still below
    // rawStart.
    const size_t section = pe + 24 + optionalSize;
    image.replace(section, 5, ".text");
    put32(image, section + 16, uint32_t(imageSize - rawStart));  // raw data size
    put32(image, section + 20, uint32_t(rawStart));              // raw data offset
    return image;
}

RunResult runPack(const std::vector<std::string>& args, const std::string& prefix) {
    return runProgram(RUNKO_PACK_EXE, args, prefix);
}

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args, const std::string& prefix) {
    ScratchDir capture;
    // The prefix stays unquoted so that the shell runs it as commands, while the program and its
    // arguments reach the program literally.
    std::string command = prefix + " " + shellQuote(program.string());
    for (const std::string& arg : args) command += " " + shellQuote(arg);
    command += " >" + shellQuote((capture / "out").string()) + " 2>" + shellQuote((capture / "err").string());
    const int status = std::system(command.c_str());
    RunResult result;
    // -1 stands for a shell that could not be started or did not exit normally. The captured files
    // are read before `capture` removes its folder on return.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(capture / "out");
    result.err = readFile(capture / "err");
    return result;
}

const char* const kFullDescription = R"(
[service]
name = "Dienst \u00e4"
description = "Beschreibung \u20ac"
dependencies = ["Tcpip", "Dnscache"]

[launcher]
flavour = "o"
executable_kind = -4
single_instance = true
reduce_path = false
native_library_directories = ["%RUNKO_TEMPDIR%\\native", "lib"]

[java]
main_class = "com.example.hello.Main"
class_path = [{ archive = "app.jar", required = true }, { scan = "lib" }, { directory = "classes" },
              { env = "EXTRA_CP" }, { raw = "D9odd" }]
search = [{ bundled = "jre" }, "installations", "registry", { env = "JAVA_HOME" }, "system_path",
          { home = "C:\\Java" }, { raw = "R.\\rt" }]
min_version = "11"
jvm_subdirectory = "server"

[[java.version_options]]
versions = "8-8"
options = "-XX:MaxPermSize=64m"

[[java.version_options]]
versions = "*17.0.*"
options = ""

[splash]
text1 = "Gr\u00fc\u00dfe"
text1_value2 = 2147483647

[messages]
"1005" = "JVM \u00e4 failed"

[messages.pt_BR]
"1000" = "Erro BR"

[messages.pt]
"1000" = "Erro"
"1010" = "Classe"

[[files]]
name = "app.jar"
source = "app.jar"

[[files]]
name = "native/b.dll"
source = "native/b.dll"

[[files]]
name = "empty.txt"
source = "empty.txt"

[keys]
"141" = "unused by the launcher"
"-7" = 12
)";

void writeFullDescriptionFiles(const fs::path& dir) {
    // The explicit length keeps the zero byte in the content; the show test looks for this size as
    // "17 bytes".
    writeFile(dir / "app.jar", std::string("PK\x03\x04 jar bytes \xA7\x00\xFF", 17));
    writeFile(dir / "native/b.dll", "MZ dll");
    writeFile(dir / "empty.txt", "");
}

std::string overlayBytes(const fs::path& packaged) {
    const std::string bytes = readFile(packaged);
    uint64_t offset = 0;
    // An offset equal to the file size is accepted and gives an empty string; one beyond it would
    // make substr throw a less telling exception.
    if (!format::overlayOffset(std::vector<uint8_t>(bytes.begin(), bytes.end()), offset) || offset > bytes.size()) {
        throw std::runtime_error("no overlay in " + packaged.string());
    }
    return bytes.substr(size_t(offset));
}

void extractIncludedFiles(const fs::path& packaged, const fs::path& dir) {
    format::DecodedOverlay overlay;
    std::string error;
    if (!pack::decodeOverlayFile(packaged.string(), overlay, error)) throw std::runtime_error(error);
    std::ifstream in(packaged, std::ios::binary);
    for (const auto& file : overlay.files) {
        std::string source = file.name;
        // A name such as native\b.dll becomes native/b.dll, so that the folder is created here as
        // a real one and not as part of a file name.
        std::replace(source.begin(), source.end(), '\\', '/');
        fs::create_directories((dir / source).parent_path());
        std::ofstream out(dir / source, std::ios::binary);
        if (!pack::copyIncludedFileData(in, file, out, error)) throw std::runtime_error(error);
    }
}

namespace {

// These take the low 16 bits and keep zero bytes, as the braces build the string from single
// characters. le32v(0x04034b50) gives 50 4B 03 04, be32(0xCAFEBABE) gives CA FE BA BE.
std::string le16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }
std::string le32v(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, as zip entries require. The
    // output has at least deflateBound bytes, so a single deflate call with Z_FINISH completes the
    // stream.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string makeJar(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string local, directory;
    for (auto&& [name, data] : entries) {
        const bool deflated = name == "META-INF/MANIFEST.MF";
        const std::string stored = deflated ? rawDeflate(data) : data;
        // Zip checksums cover the uncompressed data, also for the deflated manifest.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        // These 26 bytes, from the needed version to the extra field length, are the same in an
        // entry's local header and its directory record.
        const std::string common = le16(20) + le16(0) + le16(deflated ? 8 : 0) + le32v(0) + le32v(crc) +
                                   le32v(uint32_t(stored.size())) + le32v(uint32_t(data.size())) +
                                   le16(uint32_t(name.size())) + le16(0);
        // The record holds the offset of the local header, so it must be written before `local`
        // grows. A first stored entry named "a" with 3 bytes starts at 0 and takes 30 + 1 + 3
        // bytes, so the second starts at 34.
        directory += le32v(0x02014b50) + le16(20) + common + le16(0) + le16(0) + le16(0) + le32v(0) +
                     le32v(uint32_t(local.size())) + name;
        local += le32v(0x04034b50) + common + name + stored;
    }
    return local + directory + le32v(0x06054b50) + le16(0) + le16(0) + le16(uint32_t(entries.size())) +
           le16(uint32_t(entries.size())) + le32v(uint32_t(directory.size())) + le32v(uint32_t(local.size())) + le16(0);
}

// The minor version precedes the major one: for 55 the bytes begin CA FE BA BE 00 00 00 37. Zeros
// follow in place of a constant pool.
std::string classFile(int major) { return be32(0xCAFEBABE) + be16(0) + be16(uint32_t(major)) + std::string(16, '\0'); }

std::string moduleInfo(const std::string& name) {
    const auto utf8 = [](const std::string& text) {
        return std::string(1, char(1)) + be16(uint32_t(text.size())) + text;
    };
    // Pool entries: 1 the class name, 2 Class 1, 3 the attribute name, 4 the module name, 5 Module
    // 4. The count written below is 6, one more than the last index.
    const std::string pool = utf8("module-info") + std::string(1, char(7)) + be16(1) + utf8("Module") + utf8(name) +
                             std::string(1, char(19)) + be16(4);
    // The body of the Module attribute: the module at pool index 5, then flags, version and five
    // empty tables, 16 bytes in all.
    const std::string module = be16(5) + be16(0) + be16(0) + be16(0) + be16(0) + be16(0) + be16(0) + be16(0);
    return be32(0xCAFEBABE) + be16(0) + be16(53) + be16(6) + pool + be16(0x8000) + be16(2) + be16(0) + be16(0) +
           be16(0) + be16(0) + be16(1) + be16(3) + be32(uint32_t(module.size())) + module;
}

std::string classWithMethods(const std::string& name, const std::vector<MethodSpec>& methods) {
    const auto utf8 = [](const std::string& text) {
        return std::string(1, char(1)) + be16(uint32_t(text.size())) + text;
    };
    // 1: the name, 2: Class 1, 3: java/lang/Object, 4: Class 3, then a name and a descriptor per method.
    std::string pool =
        utf8(name) + std::string(1, char(7)) + be16(1) + utf8("java/lang/Object") + std::string(1, char(7)) + be16(3);
    std::string table;
    uint32_t index = 5;
    for (const MethodSpec& method : methods) {
        pool += utf8(method.name) + utf8(method.descriptor);
        // Each method takes two pool entries, its name and then its descriptor, and has no
        // attributes, hence no code. Two methods use 5 to 8 and leave index at 9, which is the
        // pool count the header needs.
        table += be16(method.access) + be16(index) + be16(index + 1) + be16(0);
        index += 2;
    }
    return be32(0xCAFEBABE) + be16(0) + be16(52) + be16(index) + pool + be16(0x0021) + be16(2) + be16(4) + be16(0) +
           be16(0) + be16(uint32_t(methods.size())) + table + be16(0);
}

}  // namespace runko::packtest
