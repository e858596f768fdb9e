// The service's event source and the message table it names.
#include <gtest/gtest.h>

#include "service/event_source.h"
#include "support/test_paths.h"

namespace runko::service {
namespace {

TEST(ServiceEventSource, ValuesNameTheExecutableUnderTheApplicationLog) {
    const EventSourceValues values = eventSourceValues(L"Orders", L"C:\\Program Files\\Orders\\orders.exe");
    EXPECT_EQ(values.key, L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Orders");
    EXPECT_EQ(values.messageFile, L"C:\\Program Files\\Orders\\orders.exe");
    EXPECT_EQ(values.typesSupported, DWORD(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE));
}

// The message the entries use is in the launcher's own message table, and it
// is nothing but its insertion string: the Event Viewer shows the text as
// the service wrote it.
TEST(ServiceEventSource, LaunchersMessageTableHoldsTheEntriesMessage) {
    HMODULE launcher =
        LoadLibraryExW(test::runkoExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(launcher, nullptr);
    const wchar_t* text = L"The service Orders ended with exit code 3.";
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(text)};
    wchar_t buffer[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, launcher,
                                        kEventMessageId, 0, buffer, 512, reinterpret_cast<va_list*>(arguments));
    FreeLibrary(launcher);
    ASSERT_GT(length, 0u) << "no message " << kEventMessageId << " (error " << GetLastError() << ")";
    std::wstring message(buffer, length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    EXPECT_EQ(message, text);
}

}  // namespace
}  // namespace runko::service
