#include "core/config.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "core_test_log.h"
#include "overlay_fixture.h"
#include "support/packaged_exe.h"

using namespace runko;
using runko::core::Key;
using runko::format::OverlayTables;

namespace {

constexpr int32_t kAbsent = 999;

// Case tables call this repeatedly with the same key and expect the newest value, so a load has to
// replace the previous one.
void loadValues(std::initializer_list<std::pair<test::ConfigKey, std::string>> entries) {
    OverlayTables tables;
    for (const auto& [key, value] : entries) tables.config.push_back({key.number, value});
    test::loadConfig(tables);
}

// Runs the function on a new thread, whose widening buffer starts afresh.
template <typename F>
void onNewThread(F function) {
    // Joined before returning, so a function may capture the caller's locals by reference.
    std::thread thread(function);
    thread.join();
}

TEST(ConfigInt, ParsesLeadingDecimalDigits) {
    struct Case {
        const char* value;  // nullptr: key absent
        int32_t expected;
    };
    // A sign counts only directly before a digit, so "- 8" gives 0, and parsing stops at the first
    // other character, so "1 2" gives 1.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"abc", 0},
        {" 12x", 12},
        {"42", 42},
        {"  \t-17", -17},
        {"+8", 8},
        {"- 8", 0},
        {"007", 7},
        {"1 2", 1},
        {"x12", 0},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        // Beyond the 32-bit range a number saturates at its nearest limit.
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"-2147483649", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        if (c.value) {
            loadValues({{Key::ExecutableKind, c.value}});
        } else {
            // Another key is loaded so that the configuration is not empty and just the one asked
            // for is missing.
            loadValues({{Key::SplashConfiguration, "5"}});
        }
        EXPECT_EQ(core::configInt(Key::ExecutableKind), c.expected);
    }
}

TEST(ConfigStrings, AppendTheValueAndLeaveTheTargetAloneForAnAbsentKey) {
    // The second escape ends before x, which is no hex digit, so the value is the bytes FC, E9 and
    // 78.
    loadValues({{Key::ServiceName, "Service"}, {Key::ClassPath, "a.jar;b.jar"}, {Key::MainClass, "\xFC\xE9x"}});

    std::string text = "prefix:";
    core::configString(Key::ClassPath, text);
    EXPECT_EQ(text, "prefix:a.jar;b.jar");
    core::configString(kAbsent, text);
    EXPECT_EQ(text, "prefix:a.jar;b.jar");

    std::wstring wide = L">";
    core::configWString(Key::MainClass, wide);
    EXPECT_EQ(wide, L">\u00FC\u00E9x");  // each byte becomes the unit of the same value
    core::configWString(kAbsent, wide);
    EXPECT_EQ(wide, L">\u00FC\u00E9x");

    EXPECT_EQ(core::configCopy(Key::ServiceName), "Service");
    EXPECT_EQ(core::configCopy(kAbsent), "");
}

TEST(ConfigIntoBuffer, CopiesAtMostSizeMinusOneBytes) {
    struct Case {
        size_t valueLength;
        size_t size;
        size_t copied;
    };
    // The copy is min(length, size - 1), and 0 for size 0: 200 bytes into 200 leave 199.
    const Case cases[] = {{0, 200, 0}, {199, 200, 199}, {200, 200, 199}, {250, 200, 199}, {5, 1, 0}, {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.valueLength << " into " << c.size);
        std::string value;
        for (size_t i = 0; i < c.valueLength; ++i) value += char('a' + i % 26);
        loadValues({{Key::JvmSubdirectory, value}});
        std::string buffer = "old";
        EXPECT_EQ(core::configIntoBuffer(Key::JvmSubdirectory, buffer, c.size), c.copied);
        EXPECT_EQ(buffer, value.substr(0, c.copied));
    }
    std::string buffer = "old";
    // Unlike configString, an absent key empties the target.
    EXPECT_EQ(core::configIntoBuffer(kAbsent, buffer, 200), 0u);
    EXPECT_EQ(buffer, "");
}

TEST(ConfigIntoBuffer, LogsATruncation) {
    test::LogCapture log;
    loadValues({{Key::JvmSubdirectory, std::string(250, 'j')},
                {Key::ApplicationId, std::string(199, 'a')},
                {Key::ExecutableKind, "4" + std::string(6499, '0')},
                {Key::ClassPath, std::string(200, 'c')}});
    std::string buffer;
    EXPECT_EQ(core::configIntoBuffer(Key::JvmSubdirectory, buffer, 200), 199u);
    EXPECT_TRUE(log.contains("ERROR: config string 152 truncated (200 250)")) << log.text();

    core::configIntoBuffer(Key::ApplicationId, buffer, 200);  // fits exactly: no line
    EXPECT_FALSE(log.contains("config string 160")) << log.text();
    core::configIntoBuffer(Key::ClassPath, buffer, 200);  // one byte too long: cut, and logged
    EXPECT_TRUE(log.contains(" truncated (200 200)")) << log.text();

    // configInt reads through a 6000-byte buffer.
    EXPECT_EQ(core::configInt(Key::ExecutableKind), std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(log.contains("ERROR: config string 107 truncated (6000 6500)")) << log.text();
}

TEST(ConfigIntoWBuffer, WidensAndTruncatesToTheCapacity) {
    test::LogCapture log;
    loadValues({{Key::ServiceName, "Dienst \xE4"}, {Key::WorkingDirectory, std::string(20, 'w')}});
    std::wstring buffer = L"old";
    EXPECT_EQ(core::configIntoWBuffer(Key::ServiceName, buffer, 6000), 8u);
    EXPECT_EQ(buffer, L"Dienst \u00E4");

    EXPECT_EQ(core::configIntoWBuffer(Key::WorkingDirectory, buffer, 10), 9u);
    EXPECT_EQ(buffer, std::wstring(9, L'w'));
    EXPECT_TRUE(log.contains("ERROR: config string 146 truncated (10 20)")) << log.text();

    // ErrorFile was not loaded, so the old content goes and 0 comes back.
    EXPECT_EQ(core::configIntoWBuffer(Key::ErrorFile, buffer, 6000), 0u);
    EXPECT_EQ(buffer, L"");
}

TEST(WidenConfig, WidensTextOfEveryLengthWhole) {
    // Lengths around the first buffer's 6000 characters and far beyond, each on
    // a fresh thread and all in a row on one (a longer text after a shorter one).
    const size_t lengths[] = {0, 1, 5989, 5990, 5991, 6000, 11991, 50000, 7};
    const auto widensWhole = [](size_t length) {
        SCOPED_TRACE(length);
        std::string text(length, '\xFC');
        if (length > 0) text.back() = 'z';
        const wchar_t* widened = core::widenConfig(text.c_str());
        ASSERT_NE(widened, nullptr);
        std::wstring expected(length, L'\u00FC');
        if (length > 0) expected.back() = L'z';
        EXPECT_EQ(std::wstring(widened), expected);
    };
    for (size_t length : lengths) onNewThread([&] { widensWhole(length); });
    onNewThread([&] {
        for (size_t length : lengths) widensWhole(length);
    });
}

TEST(WidenConfig, TheTextBelongsToItsThreadUntilItsNextCall) {
    EXPECT_EQ(core::widenConfig(nullptr), nullptr);
    const wchar_t* mine = core::widenConfig("main thread");
    onNewThread([] {
        EXPECT_STREQ(core::widenConfig("other thread"), L"other thread");
        EXPECT_NE(core::widenConfig(std::string(20000, 'o').c_str()), nullptr);
    });
    EXPECT_STREQ(mine, L"main thread");

    loadValues({{Key::ServiceName, std::string(5995, 'n')}});
    std::wstring name;
    onNewThread([&] { core::configWString(Key::ServiceName, name); });
    EXPECT_EQ(name, std::wstring(5995, L'n'));
}

TEST(MessageTableText, ReadsTheMessageStoreOnly) {
    OverlayTables tables;
    tables.config = {{1012, "only in the configuration"}};
    // 1012 is left out here and exists only as a configuration key.
    tables.messages = {{1000, u"Fehler"}, {20017, u""}, {1013, std::u16string(7000, u'm')}};
    test::loadBothPasses(test::tablesBytes(tables), "en");

    std::wstring buffer = L"old";
    EXPECT_TRUE(core::messageTableText(1000, buffer));
    EXPECT_EQ(buffer, L"Fehler");
    EXPECT_TRUE(core::messageTableText(20017, buffer));  // an empty description is still a text
    EXPECT_EQ(buffer, L"");
    EXPECT_TRUE(core::messageTableText(1013, buffer));  // held in a 6000-character buffer
    EXPECT_EQ(buffer, std::wstring(5999, L'm'));

    buffer = L"old";
    // The return value tells a missing id from an empty text, since both leave the buffer empty.
    EXPECT_FALSE(core::messageTableText(1012, buffer));  // no fallback to the configuration
    EXPECT_EQ(buffer, L"");
}

}  // namespace
