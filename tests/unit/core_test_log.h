// Reads what the diagnostic log received during a test. The log decides once
// per process whether it is on, so a capture must be created before anything
// logs; ctest runs every test in its own process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/log.h"

namespace runko::test {

class LogCapture {
public:
    LogCapture() {
        SetEnvironmentVariableW(L"RUNKO_LOG", L"yes");
        diag::logMessage(L"log capture starts");
        name_ = diag::logFileName();
        if (!name_) ADD_FAILURE() << "the log was already decided off in this process; run the test on its own";
    }
    ~LogCapture() {
        if (name_) DeleteFileW(name_->c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The log's bytes (UTF-8) so far.
    std::string text() const {
        std::string bytes;
        if (!name_) return bytes;
        HANDLE file = CreateFileW(name_->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(file);
        return bytes;
    }

    bool contains(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }

private:
    std::optional<std::wstring> name_;
};

}  // namespace runko::test
