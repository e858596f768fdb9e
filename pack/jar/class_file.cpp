#include "class_file.h"

namespace runko::pack {
namespace {

// Reads big-endian values; every read past the end makes the reader fail.
struct Reader {
    const std::string& bytes;
    size_t at = 0;
    bool failed = false;

    uint32_t take(size_t count) {
        if (failed || at + count > bytes.size()) {
            failed = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
        at += count;
        return value;
    }
    uint16_t u2() { return uint16_t(take(2)); }
    void skip(size_t count) {
        if (failed || at + count > bytes.size()) {
            failed = true;
            return;
        }
        at += count;
    }
};

// Skips the attribute table of a field or method.
void skipAttributes(Reader& r) {
    for (uint16_t count = r.u2(); count > 0 && !r.failed; --count) {
        r.u2();
        r.skip(r.take(4));
    }
}

}  // namespace

bool classMethods(const std::string& classFile, std::vector<ClassMethod>& methods) {
    Reader r{classFile};
    if (r.take(4) != 0xCAFEBABE) return false;
    r.skip(4);  // minor and major version
    const uint16_t poolCount = r.u2();
    // The UTF-8 entries by index; the others only need their size.
    std::vector<std::string> utf8(poolCount);
    for (uint16_t i = 1; i < poolCount && !r.failed; ++i) {
        switch (r.take(1)) {
            case 1: {  // Utf8 (modified UTF-8; names are compared byte-wise)
                const uint16_t length = r.u2();
                if (r.at + length > classFile.size()) return false;
                utf8[i] = classFile.substr(r.at, length);
                r.skip(length);
                break;
            }
            case 3:   // Integer
            case 4:   // Float
            case 9:   // Fieldref
            case 10:  // Methodref
            case 11:  // InterfaceMethodref
            case 12:  // NameAndType
            case 17:  // Dynamic
            case 18:  // InvokeDynamic
                r.skip(4);
                break;
            case 5:  // Long
            case 6:  // Double: two entries
                r.skip(8);
                ++i;
                break;
            case 7:   // Class
            case 8:   // String
            case 16:  // MethodType
            case 19:  // Module
            case 20:  // Package
                r.skip(2);
                break;
            case 15:  // MethodHandle
                r.skip(3);
                break;
            default:
                return false;
        }
    }
    r.skip(6);                   // access flags, this class, super class
    r.skip(size_t(r.u2()) * 2);  // interfaces
    for (uint16_t fields = r.u2(); fields > 0 && !r.failed; --fields) {
        r.skip(6);
        skipAttributes(r);
    }
    methods.clear();
    for (uint16_t count = r.u2(); count > 0 && !r.failed; --count) {
        ClassMethod method;
        method.access = r.u2();
        const uint16_t name = r.u2(), descriptor = r.u2();
        if (name >= poolCount || descriptor >= poolCount) return false;
        method.name = utf8[name];
        method.descriptor = utf8[descriptor];
        skipAttributes(r);
        methods.push_back(std::move(method));
    }
    return !r.failed;
}

}  // namespace runko::pack
