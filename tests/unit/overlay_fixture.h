// Crafted packaged executables for the overlay reader's tests: a minimal PE
// header with a section table, the overlay behind the last section's raw data,
// written to a temporary file that the test opens and reads like the launcher
// reads its own executable.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/overlay_internal.h"
#include "overlay_format.h"
#include "platform/handles.h"

namespace runko::test {

struct SectionRecord {
    uint32_t rawOffset;
    uint32_t rawSize;
};

inline std::vector<SectionRecord> threeSections() {
    std::vector<SectionRecord> sections;
    sections.push_back({0x400, 0x200});
    sections.push_back({0x600, 0x200});
    sections.push_back({0x800, 0x100});
    return sections;
}

struct PeLayout {
    uint32_t peOffset = 128;
    uint16_t optionalHeaderSize = 240;
    std::vector<SectionRecord> sections = threeSections();

    // Where the overlay begins: the end of the last table entry's raw data.
    uint32_t overlayStart() const { return sections.back().rawOffset + sections.back().rawSize; }
};

inline void putU16(std::vector<uint8_t>& image, size_t at, uint16_t value) {
    image[at] = uint8_t(value);
    image[at + 1] = uint8_t(value >> 8);
}

inline void putU32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = uint8_t(value >> (8 * i));
}

// The headers the reader walks, zero bytes up to the overlay start, then the
// overlay bytes.
inline std::vector<uint8_t> packagedImage(const PeLayout& layout, const std::vector<uint8_t>& overlay) {
    const size_t sectionTable = layout.peOffset + 24 + layout.optionalHeaderSize;
    const size_t headersEnd = sectionTable + 40 * layout.sections.size();
    std::vector<uint8_t> image(std::max<size_t>(headersEnd, layout.overlayStart()), 0);
    image[0] = 'M';
    image[1] = 'Z';
    putU32(image, 60, layout.peOffset);
    putU32(image, layout.peOffset, 0x00004550);  // "PE\0\0"
    putU16(image, layout.peOffset + 4, 0x8664);
    putU16(image, layout.peOffset + 6, uint16_t(layout.sections.size()));
    putU16(image, layout.peOffset + 20, layout.optionalHeaderSize);
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        const size_t header = sectionTable + 40 * i;
        putU32(image, header + 16, layout.sections[i].rawSize);
        putU32(image, header + 20, layout.sections[i].rawOffset);
    }
    image.resize(layout.overlayStart());
    image.insert(image.end(), overlay.begin(), overlay.end());
    return image;
}

// A file in the temporary directory, removed when the object goes. Names
// follow the test and the order of creation, so the child process of a death
// test, which runs the test body again, rewrites the parent's files instead of
// leaving files of its own behind.
class CraftedFile {
public:
    explicit CraftedFile(const std::vector<uint8_t>& bytes) : path_(nextPath()) {
        HANDLE file =
            CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            ADD_FAILURE() << "could not write the crafted file";
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~CraftedFile() { DeleteFileW(path_.c_str()); }
    CraftedFile(const CraftedFile&) = delete;
    CraftedFile& operator=(const CraftedFile&) = delete;

    // Opened as the launcher opens its own executable.
    platform::UniqueFile open() const {
        platform::UniqueFile file(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file) << "could not open the crafted file";
        return file;
    }

private:
    static std::wstring nextPath() {
        static int created = 0;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "rko_";
        if (test) name += std::string(test->test_suite_name()) + "_" + test->name() + "_";
        name += std::to_string(++created) + ".bin";
        for (char& c : name) {
            if (c == '/' || c == '\\') c = '_';
        }
        wchar_t directory[MAX_PATH + 1];
        GetTempPathW(MAX_PATH, directory);
        return std::wstring(directory) + std::wstring(name.begin(), name.end());
    }

    std::wstring path_;
};

// Writers for overlays that the format's own writer cannot produce (negative
// counts, damaged lengths).
inline void appendI32(std::vector<uint8_t>& out, int32_t value) { format::appendU32(out, uint32_t(value)); }

inline void appendHeader(std::vector<uint8_t>& out) {
    format::appendU32(out, format::kOverlayMagic);
    format::appendU32(out, 0);
    format::appendU32(out, 0);
    format::appendU64(out, 0);
}

inline void appendBytes(std::vector<uint8_t>& out, const std::string& bytes) {
    appendI32(out, int32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void appendUtf16(std::vector<uint8_t>& out, const std::u16string& text) {
    appendI32(out, int32_t(text.size() * 2));
    for (char16_t unit : text) format::appendU16(out, uint16_t(unit));
}

inline std::vector<uint8_t> tablesBytes(const format::OverlayTables& tables) {
    std::vector<uint8_t> bytes;
    format::appendTables(bytes, tables);
    return bytes;
}

// Loads the launch configuration store from a crafted executable.
inline void loadConfigFromOverlay(const std::vector<uint8_t>& overlay, const PeLayout& layout = PeLayout()) {
    CraftedFile crafted(packagedImage(layout, overlay));
    platform::UniqueFile file = crafted.open();
    core::loadLaunchConfigFrom(file.get());
}

inline void loadConfig(const format::OverlayTables& tables) { loadConfigFromOverlay(tablesBytes(tables)); }

// Runs both passes on a crafted executable with the locale code given.
inline void loadBothPasses(const std::vector<uint8_t>& overlay, const std::string& localeCode,
                           const PeLayout& layout = PeLayout()) {
    CraftedFile crafted(packagedImage(layout, overlay));
    platform::UniqueFile file = crafted.open();
    core::loadLaunchConfigFrom(file.get());
    core::loadMessageTablesFrom(file.get(), [&](std::string& code) { code = localeCode; });
}

}  // namespace runko::test
