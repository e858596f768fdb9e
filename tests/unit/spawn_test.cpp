// Process creation's second try: only a start that Wine lost while the new
// process initialised (ERROR_INTERNAL_ERROR) is made again, a bounded number
// of times, and the caller sees the last call's result and error.
#include <windows.h>

#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <vector>

using runko::platform::createRetryingLostStarts;
using runko::platform::kCreateAttempts;

namespace {

// A stand-in for CreateProcessW that answers with the scripted errors in
// turn (0 for success) and counts its calls.
struct ScriptedCreate {
    std::vector<DWORD> errors;
    int calls = 0;
    bool operator()() {
        const DWORD error = errors[size_t(calls) < errors.size() ? size_t(calls) : errors.size() - 1];
        ++calls;
        SetLastError(error);
        return error == 0;
    }
};

TEST(ProcessCreation, OnlyALostStartIsTriedAgainAndTheLastErrorIsKept) {
    struct Case {
        const char* what;
        std::vector<DWORD> errors;
        bool created;
        int calls;
        DWORD lastError;
    };
    const Case cases[] = {
        {"first call succeeds", {0}, true, 1, 0},
        {"lost twice, then started", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, 0}, true, 3, 0},
        {"lost every time", {ERROR_INTERNAL_ERROR}, false, kCreateAttempts, ERROR_INTERNAL_ERROR},
        {"a missing program is not tried again", {ERROR_FILE_NOT_FOUND}, false, 1, ERROR_FILE_NOT_FOUND},
        {"lost, then a real failure", {ERROR_INTERNAL_ERROR, ERROR_ACCESS_DENIED}, false, 2, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        ScriptedCreate create{c.errors};
        const bool created = createRetryingLostStarts([&] { return create(); });
        const DWORD lastError = GetLastError();
        EXPECT_EQ(created, c.created) << c.what;
        EXPECT_EQ(create.calls, c.calls) << c.what;
        if (!c.created) {
            EXPECT_EQ(lastError, c.lastError) << c.what;
        }
    }
}

}  // namespace
