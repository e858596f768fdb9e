// Small Win32 helpers for the calls that fill a caller's buffer and report the
// length they needed: each grows its buffer until the text fits, so callers
// never write grow-and-retry loops of their own.
#pragma once

#include <optional>
#include <string>

namespace runko::platform {

// The running executable's module file name as the system reports it; empty on
// failure.
std::wstring moduleFileName();

// The long form of a path; none when the system cannot make one (the path does
// not exist, for example).
std::optional<std::wstring> longPathName(const std::wstring& path);

// The 8.3 short form of a path; none when the system cannot make one.
std::optional<std::wstring> shortPathName(const std::wstring& path);

// An environment variable: none when it is absent, an empty text when it is
// set to nothing.
std::optional<std::wstring> environmentVariable(const std::wstring& name);

}  // namespace runko::platform
