// Owning wrappers for Win32 handles. One small template keyed on the resource's
// "empty" value, so a handle is closed exactly once on every path. Closing keeps
// the thread's last error intact, so a wrapper going out of scope between a
// failing call and the read of GetLastError() cannot change what is reported.
#pragma once

#include <windows.h>

#include <utility>

namespace runko::platform {

template <typename T, typename Traits>
class UniqueResource {
public:
    UniqueResource() noexcept = default;
    explicit UniqueResource(T value) noexcept : value_(value) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueResource() { reset(); }

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::empty(); }

    T release() noexcept { return std::exchange(value_, Traits::empty()); }
    void reset(T value = Traits::empty()) noexcept {
        if (value_ != Traits::empty()) {
            DWORD saved = GetLastError();
            Traits::close(value_);
            SetLastError(saved);
        }
        value_ = value;
    }
    // For APIs that return the handle through an out parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }

private:
    T value_ = Traits::empty();
};

struct HandleTraits {  // process, thread, pipe, event, semaphore: NULL is empty
    static HANDLE empty() { return nullptr; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FileTraits {  // CreateFileW and friends: INVALID_HANDLE_VALUE is empty
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FindTraits {
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
    static HKEY empty() { return nullptr; }
    static void close(HKEY k) { RegCloseKey(k); }
};
struct ScHandleTraits {
    static SC_HANDLE empty() { return nullptr; }
    static void close(SC_HANDLE h) { CloseServiceHandle(h); }
};
struct ModuleTraits {
    static HMODULE empty() { return nullptr; }
    static void close(HMODULE m) { FreeLibrary(m); }
};
struct LocalMemTraits {  // memory the system hands out with LocalAlloc
    static HLOCAL empty() { return nullptr; }
    static void close(HLOCAL p) { LocalFree(p); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFile = UniqueResource<HANDLE, FileTraits>;
using UniqueFind = UniqueResource<HANDLE, FindTraits>;
using UniqueHkey = UniqueResource<HKEY, RegKeyTraits>;
using UniqueScHandle = UniqueResource<SC_HANDLE, ScHandleTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueLocal = UniqueResource<HLOCAL, LocalMemTraits>;

// Runs a restore action when the scope ends, unless dismissed (PATH, the current
// directory, environment variables taken away for a while).
template <typename F>
class ScopeGuard {
public:
    explicit ScopeGuard(F action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (active_) action_();
    }
    void dismiss() noexcept { active_ = false; }

private:
    F action_;
    bool active_ = true;
};

}  // namespace runko::platform
