#include "platform/spawn.h"

namespace runko::platform {
namespace {

// Must run straight after the failed call, before another system call can replace the last error.
// The false it returns becomes the caller's own result.
bool fail(SpawnFailure& failure, SpawnStep step) {
    failure.step = step;
    failure.error = GetLastError();
    return false;
}

// Both ends inheritable; the caller then takes the parent's end out.
bool createPipe(UniqueHandle& read, UniqueHandle& write) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return CreatePipe(read.put(), write.put(), &inheritable, 0) != FALSE;
}

}  // namespace

const wchar_t* failedOutputPipeCall(SpawnStep step) {
    if (step == SpawnStep::OutputPipe) return L"CreatePipe";
    if (step == SpawnStep::OutputPipeInherit) return L"SetHandleInformation";
    return nullptr;
}

bool createRetryingLostStarts(const std::function<bool()>& create) {
    constexpr DWORD kPauseMs = 100;
    for (int attempt = 1;; ++attempt) {
        if (create()) return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kCreateAttempts) return false;
        Sleep(kPauseMs);
    }
}

bool spawnWithPipes(const SpawnRequest& request, SpawnedProcess& spawned, SpawnFailure& failure) {
    UniqueHandle outputWrite, inputRead;
    const bool outputPipe = request.outputToPipe || request.errorToPipe;
    if (outputPipe) {
        if (!createPipe(spawned.output, outputWrite)) return fail(failure, SpawnStep::OutputPipe);
        if (!SetHandleInformation(spawned.output.get(), HANDLE_FLAG_INHERIT, 0))
            return fail(failure, SpawnStep::OutputPipeInherit);
    }
    if (request.inputFromPipe) {
        if (!createPipe(inputRead, spawned.input)) return fail(failure, SpawnStep::InputPipe);
        if (!SetHandleInformation(spawned.input.get(), HANDLE_FLAG_INHERIT, 0))
            return fail(failure, SpawnStep::InputPipeInherit);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.get();
    startup.hStdOutput = request.outputToPipe ? outputWrite.get() : nullptr;
    startup.hStdError = request.errorToPipe ? outputWrite.get() : nullptr;
    if (request.hideWindow) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    DWORD flags = request.creationFlags;
    if (request.job) flags |= CREATE_SUSPENDED;
    std::wstring commandLine = request.commandLine;  // CreateProcessW may write into it
    PROCESS_INFORMATION info{};
    const bool created = createRetryingLostStarts([&] {
        return CreateProcessW(request.application, commandLine.data(), nullptr, nullptr, TRUE, flags,
                              request.environment, nullptr, &startup, &info) != FALSE;
    });
    if (!created) return fail(failure, SpawnStep::CreateProcess);
    spawned.process.reset(info.hProcess);
    spawned.thread.reset(info.hThread);
    if (request.job) {
        if (!AssignProcessToJobObject(request.job, info.hProcess)) {
            fail(failure, SpawnStep::Job);
            TerminateProcess(info.hProcess, 1);
            spawned = SpawnedProcess{};
            return false;
        }
        ResumeThread(info.hThread);
    }
    return true;
}

}  // namespace runko::platform
