// Starting a child process whose standard handles are anonymous pipes: the one
// place that creates the pipes, keeps the parent's ends out of the child, and
// creates the process. The parent keeps the read end of the output pipe and
// the write end of the input pipe; the child's ends are closed here once the
// child holds its copies, so a read sees the pipe's end when the child ends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/handles.h"

namespace runko::platform {

struct SpawnRequest {
    const wchar_t* application = nullptr;  // CreateProcessW's application name, or none
    std::wstring commandLine;
    DWORD creationFlags = 0;
    void* environment = nullptr;  // an environment block, or none for the parent's
    bool outputToPipe = true;     // standard output into the output pipe
    bool errorToPipe = true;      // standard error into the output pipe
    bool inputFromPipe = false;   // standard input from an input pipe
    bool hideWindow = false;
    // The child is created suspended, put into this job and then resumed, so
    // it never runs outside it.
    HANDLE job = nullptr;
};

struct SpawnedProcess {
    UniqueHandle process;
    UniqueHandle thread;
    UniqueHandle output;  // read end of the output pipe
    UniqueHandle input;   // write end of the input pipe (inputFromPipe only)
};

// Which step failed, for the caller's own log line.
enum class SpawnStep { None, OutputPipe, OutputPipeInherit, InputPipe, InputPipeInherit, CreateProcess, Job };

struct SpawnFailure {
    SpawnStep step = SpawnStep::None;
    DWORD error = 0;
};

// The system call that failed when the output pipe could not be made
// ("CreatePipe", "SetHandleInformation"); null for every other step.
const wchar_t* failedOutputPipeCall(SpawnStep step);

// Calls `create` (a CreateProcessW call) until it succeeds or fails with
// anything but ERROR_INTERNAL_ERROR, at most kCreateAttempts times, and
// returns its last result with its last error. Wine, on a crowded machine,
// now and then loses a new process while it initialises, before any of its
// code runs, and reports ERROR_INTERNAL_ERROR; starting it again is the same
// start.
inline constexpr int kCreateAttempts = 3;
bool createRetryingLostStarts(const std::function<bool()>& create);

// True when the child runs; else `failure` says where it stopped.
bool spawnWithPipes(const SpawnRequest& request, SpawnedProcess& spawned, SpawnFailure& failure);

}  // namespace runko::platform
