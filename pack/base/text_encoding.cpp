#include "text_encoding.h"

#include <cstdio>

namespace runko::pack {

namespace {

// Decodes one code point at `i`, advancing `i`; returns -1 when malformed.
int32_t nextCodePoint(const std::string& s, size_t& i) {
    const uint8_t lead = uint8_t(s[i++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    int32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return -1;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (uint8_t(s[i++]) & 0x3F);
    }
    return cp;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string codePointName(int32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(cp));
    return buffer;
}

}  // namespace

bool utf8ToLatin1(const std::string& utf8, std::string& out, std::string& bad) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const int32_t cp = nextCodePoint(utf8, i);
        if (cp < 0) {
            bad = "malformed UTF-8";
            return false;
        }
        if (cp > 0xFF) {
            bad = codePointName(cp);
            return false;
        }
        out += char(uint8_t(cp));
    }
    return true;
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (char c : bytes) appendUtf8(out, uint8_t(c));
    return out;
}

bool isValidUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        const int32_t cp = nextCodePoint(bytes, i);
        if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        const size_t length = i - start;  // overlong forms are not valid UTF-8
        if ((cp < 0x80 && length != 1) || (cp >= 0x80 && cp < 0x800 && length != 2) ||
            (cp >= 0x800 && cp < 0x10000 && length != 3)) {
            return false;
        }
    }
    return true;
}

std::u16string utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        int32_t cp = nextCodePoint(utf8, i);
        if (cp < 0) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        appendUtf8(out, unit);
    }
    return out;
}

}  // namespace runko::pack
