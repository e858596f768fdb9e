// The lines a service verb prints when the service manager refuses it.
#include <gtest/gtest.h>

#include "service/manager_errors.h"
#include "service/service_log.h"

namespace runko::service {
namespace {

TEST(ServiceManagerErrors, CodeTextAndTheElevatedPromptHint) {
    struct Case {
        DWORD error;
        const wchar_t* errorText;
        bool elevated;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, L"Access is denied.", false,
         L"Could not open SCManager. Error code: 5 (Access is denied.)\n"
         L"This needs an administrator: run this from an elevated prompt.\n"},
        // Elevated and still refused: an elevated prompt would change nothing.
        {ERROR_ACCESS_DENIED, L"Access is denied.", true,
         L"Could not open SCManager. Error code: 5 (Access is denied.)\n"},
        {ERROR_SERVICE_DOES_NOT_EXIST, L"", false, L"Could not open SCManager. Error code: 1060\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(managerFailureText(L"Could not open SCManager.", c.error, c.errorText, c.elevated), c.expected)
            << c.error << " elevated " << c.elevated;
    }
}

TEST(ServiceManagerErrors, SystemTextIsOneLine) {
    const std::wstring text = systemErrorText(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos) << "one line";
    EXPECT_NE(text.back(), L' ');
    EXPECT_EQ(systemErrorText(0x2FFFFFFF), L"") << "no text for an unknown code";
}

}  // namespace
}  // namespace runko::service
