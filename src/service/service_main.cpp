#include "service/service_main.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/cmdline.h"
#include "core/launch_state.h"
#include "diag/console.h"
#include "diag/decimal.h"
#include "diag/log.h"
#include "env/paths.h"
#include "env/private_dir_owner.h"
#include "platform/handles.h"
#include "platform/spawn.h"
#include "service/control_channel.h"
#include "service/crash_files.h"
#include "service/memory_limit.h"
#include "service/readiness.h"
#include "service/service_inputs.h"
#include "service/service_log.h"
#include "service/status_record.h"
#include "service/supervision_config.h"
#include "service/supervisor.h"

namespace runko::service {
namespace {

using platform::UniqueHandle;

constexpr const wchar_t* kPriorityKey = L"SOFTWARE\\kelvara\\runko\\priority";
// How long the end of a run waits for the drain to write the child's last output.
constexpr DWORD kDrainEndWaitMs = 2000;
// Lines of the service log quoted in the event log entry of a failed run.
constexpr size_t kEventLogLines = 20;
constexpr size_t kEventLogTailBytes = 8192;

// A job that ends every process in it when its last handle closes: when the
// service process ends, however it ends, the child and everything it started
// end with it.
UniqueHandle createKillOnCloseJob() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    return job;
}

// The drain thread's own things: it outlives the run only while a process
// the child started still holds the pipe.
struct DrainContext {
    UniqueHandle pipe;
    std::shared_ptr<ServiceLog> log;
    std::shared_ptr<std::atomic<bool>> sawOutOfMemoryEnd;
};

// The line HotSpot writes when -XX:+ExitOnOutOfMemoryError ends it.
constexpr const char kOutOfMemoryEnd[] = "Terminating due to java.lang.OutOfMemoryError";

// Looks for the line across the reads' boundaries: `carry` keeps the end of
// the output read so far.
bool endsOnOutOfMemory(std::string& carry, const char* data, size_t size) {
    carry.append(data, size);
    const bool found = carry.find(kOutOfMemoryEnd) != std::string::npos;
    const size_t keep = sizeof kOutOfMemoryEnd;
    if (carry.size() > keep) carry.erase(0, carry.size() - keep);
    return found;
}

DWORD WINAPI drainOutput(LPVOID parameter) {
    std::unique_ptr<DrainContext> context(static_cast<DrainContext*>(parameter));
    diag::logMessage(L"consuming output");
    char buffer[6000];
    DWORD got = 0;
    std::string carry;
    while (ReadFile(context->pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        context->log->write(buffer, got);
        if (endsOnOutOfMemory(carry, buffer, got)) *context->sawOutOfMemoryEnd = true;
    }
    diag::logMessage(L"consuming output done");
    return 0;
}

void recordRun(const std::wstring& serviceName, const RunOutcome& outcome, ServiceLog& log);

// What a removal of private directories left, in the service log: a folder
// there that is not ours (a link, another user's) is worth an operator's look.
void noteLeftPrivateDirs(const env::SweepReport& report, ServiceLog& log) {
    for (const std::wstring& left : report.left) {
        log.writeLine(diag::formatNarrow("a private directory was left in place: %S", left));
    }
}

// The child's own removal of its private directory fails while its JVM still
// holds files in it open at exit (HotSpot and Avian keep class-path jars
// open). Once the child has ended nothing holds them, and the service process
// removes the directories the child's owner marker names.
void removeEndedChildPrivateDirs(HANDLE child, ServiceLog& log) {
    if (WaitForSingleObject(child, 0) != WAIT_OBJECT_0) return;
    if (const std::optional<env::PrivateDirOwner> owner = env::processOwner(child)) {
        noteLeftPrivateDirs(env::removePrivateDirsOf(*owner), log);
    }
}

// How long a request to the Java side waits for its answer.
constexpr DWORD kChannelAnswerMs = 5000;
// A health check gets the time left of the watchdog's timeout; its answer
// (or its own "did not finish") is waited for a little longer, for the way
// back.
constexpr DWORD kHealthAnswerMarginMs = 500;
constexpr DWORD kPortCheckMs = 200;

std::string timeOfDay() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return diag::formatNarrow("%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
}

// Asks the Java side for a thread dump and writes it, or why there is none,
// to the service log, waiting at most `timeoutMs` for it. For a control it
// runs on a thread of its own, so the control handler returns at once; the
// watchdog waits for it before it ends the application.
void writeThreadDump(std::shared_ptr<ControlChannel> channel, std::shared_ptr<ServiceLog> log, DWORD timeoutMs) {
    if (!channel || !channel->connected()) {
        log->writeLine("thread dump failed: the Java side has no control channel (an older runko-runtime.jar?)");
        return;
    }
    const ChannelReply reply = channel->request("thread-dump", timeoutMs);
    if (!reply.answered) {
        log->writeLine(
            diag::formatNarrow("thread dump failed: the Java side did not answer within %d s", int(timeoutMs / 1000)));
        return;
    }
    if (!reply.ok) {
        log->writeLine("thread dump failed: " + reply.reason);
        return;
    }
    // Between two lines of our own; the dump's lines are the application's
    // (thread names are its own text) and are kept as its output is.
    std::string text;
    for (const std::string& line : reply.lines) text += line + "\n";
    log->writeLine("thread dump at " + timeOfDay());
    log->write(text.data(), text.size());
    log->writeLine("end of thread dump");
}

class ServiceChild : public SupervisedChild {
public:
    ServiceChild(platform::SpawnedProcess spawned, UniqueHandle job, std::shared_ptr<ControlChannel> channel,
                 ReadySettings ready, std::shared_ptr<ServiceLog> log, StatusKeeper& status, uint64_t memoryLimit)
        : process_(std::move(spawned.process)),
          thread_(std::move(spawned.thread)),
          stopPipe_(std::move(spawned.input)),
          job_(std::move(job)),
          channel_(std::move(channel)),
          ready_(ready),
          log_(std::move(log)) {
        // The Java side learns where the channel is; an older runtime ignores the line.
        if (channel_) {
            writeToInput(channel_->announcement());
            channel_->setRequestWriter([this](const std::string& line) { return writeToInput(line); });
        }
        watchMemory(log_, status, memoryLimit);
    }
    ~ServiceChild() override {
        // The channel may outlive the child (a thread dump under way): no more requests through it.
        if (channel_) channel_->setRequestWriter(nullptr);
        removeEndedChildPrivateDirs(process_.get(), *log_);
    }

    bool isReady() override {
        switch (ready_.mode) {
            case ReadyMode::Notify:
                return channel_ && channel_->ready();
            case ReadyMode::Port:
                return portAnswers(ready_.port, kPortCheckMs);
            case ReadyMode::Started:
                break;
        }
        return true;
    }
    std::wstring notReadyReason() override {
        if (ready_.mode == ReadyMode::Port) {
            return L"127.0.0.1:" + diag::wideDecimal(ready_.port) + L" did not accept a connection";
        }
        if (!channel_ || !channel_->connected()) {
            return L"the Java side has not connected its control channel; does the package carry a runko-runtime.jar "
                   L"that knows com.runko.service.Service?";
        }
        return L"the application has not called com.runko.service.Service.ready()";
    }
    bool acceptsControl(DWORD code) override { return channel_ && channel_->accepts(code); }
    bool forwardControl(DWORD code) override {
        if (!channel_) return false;
        const std::string request = code == SERVICE_CONTROL_PAUSE      ? "pause"
                                    : code == SERVICE_CONTROL_CONTINUE ? "continue"
                                                                       : "control " + std::to_string(code);
        const ChannelReply reply = channel_->request(request, kChannelAnswerMs);
        return reply.answered && reply.ok;
    }
    void requestThreadDump() override { std::thread(writeThreadDump, channel_, log_, kChannelAnswerMs).detach(); }
    void takeThreadDump(DWORD timeoutMs) override { writeThreadDump(channel_, log_, timeoutMs); }

    bool hasControlChannel() override { return channel_ && channel_->connected(); }
    HealthProof checkHealth(DWORD budgetMs) override {
        if (!channel_) return {};
        const ChannelReply reply =
            channel_->request("health " + std::to_string(budgetMs), budgetMs + kHealthAnswerMarginMs);
        return healthProofOf(reply);
    }

    bool sendStopLine() override {
        const bool sent = writeToInput("0\n");
        std::lock_guard<std::mutex> guard(inputLock_);
        stopPipe_.reset();
        return sent;
    }
    bool waitForEnd(DWORD timeoutMs) override {
        return WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() override {
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) code = 0;
        return code;
    }
    void endByForce(DWORD exitCode) override {
        if (!job_ || !TerminateJobObject(job_.get(), exitCode)) TerminateProcess(process_.get(), exitCode);
    }

private:
    // The memory figures go to the status file; past service.max_memory the
    // whole job ends, as a failed run.
    void watchMemory(std::shared_ptr<ServiceLog> log, StatusKeeper& status, uint64_t limit) {
        HANDLE job = job_.get(), process = process_.get();
        auto exceeded = [log, limit, job, process](uint64_t seen) {
            log->writeLine(
                diag::formatNarrow("the application committed %d MB, more than service.max_memory (%d MB): it is ended",
                                   int64_t(seen >> 20), int64_t(limit >> 20)));
            if (!job || !TerminateJobObject(job, kExitMemoryLimit)) TerminateProcess(process, kExitMemoryLimit);
        };
        auto sampled = [&status](const MemorySample& sample) {
            status.childSampled(sample.workingSet, sample.committed);
        };
        memoryWatch_ = std::make_unique<MemoryWatch>(job, process, limit, exceeded, sampled);
    }

    UniqueHandle process_;
    UniqueHandle thread_;
    UniqueHandle stopPipe_;  // write end of the child's standard input
    UniqueHandle job_;
    std::shared_ptr<ControlChannel> channel_;
    ReadySettings ready_;
    std::shared_ptr<ServiceLog> log_;

    std::mutex inputLock_;  // the stop line, the announcement and requests share the input

    bool writeToInput(const std::string& line) {
        std::lock_guard<std::mutex> guard(inputLock_);
        DWORD written = 0;
        return stopPipe_ && WriteFile(stopPipe_.get(), line.data(), DWORD(line.size()), &written, nullptr) != FALSE;
    }
    std::unique_ptr<MemoryWatch> memoryWatch_;  // ends before the handles it uses are closed
};

// The real outside world: the service control manager and CreateProcessW.
class RealServiceHost : public ServiceHost {
public:
    RealServiceHost(std::wstring serviceName, std::vector<std::wstring> startArguments, std::shared_ptr<ServiceLog> log,
                    StatusKeeper& status, const ServiceInputs& inputs)
        : serviceName_(std::move(serviceName)),
          startArguments_(std::move(startArguments)),
          log_(std::move(log)),
          status_(status),
          inputs_(inputs),
          crashFolder_(crashFolder(inputs.log, serviceName_)) {}

    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    ReadySettings ready_;

    bool report(const SERVICE_STATUS& status) override {
        SERVICE_STATUS copy = status;
        return SetServiceStatus(statusHandle, &copy) != FALSE;
    }

    std::unique_ptr<SupervisedChild> startChild() override {
        platform::SpawnRequest request;
        request.commandLine = childCommandLine(GetCommandLineW(), serviceName_, startArguments_);
        request.creationFlags = childPriority(serviceName_) | DETACHED_PROCESS;
        request.inputFromPipe = true;
        UniqueHandle job = createKillOnCloseJob();
        if (!job) {
            const DWORD error = GetLastError();
            diag::logError(L"could not create the child's job object (%d)", error);
        }
        request.job = job.get();
        prepareCrashFolder(crashFolder_);
        noteOutOfMemoryChoice();
        // Each child gets a channel (and a token) of its own.
        auto channel = std::make_shared<ControlChannel>();
        if (!channel->listen()) channel.reset();
        platform::SpawnedProcess spawned;
        platform::SpawnFailure failure;
        if (!platform::spawnWithPipes(request, spawned, failure)) {
            logSpawnFailure(request.commandLine, failure);
            return nullptr;
        }
        childId_ = GetProcessId(spawned.process.get());
        runEnd_.reset();
        endedByWatchdog_ = false;
        *sawOutOfMemoryEnd_ = false;
        startDrain(std::move(spawned.output));
        diag::registerConsoleControlHandler();
        status_.childStarted(childId_);
        return std::make_unique<ServiceChild>(std::move(spawned), std::move(job), std::move(channel), ready_, log_,
                                              status_, inputs_.maxMemoryBytes);
    }

    void noteRestart(DWORD exitCode, int restart, int max, DWORD delayMs) override {
        const RunEndFacts facts = endOfRun(exitCode);
        status_.childEnded(facts, true);
        log_->writeLine(diag::formatNarrow("the application ended with exit code %d%s; restart %d of %d in %d s",
                                           exitCode, facts.watchdog ? " (the watchdog)" : "", restart, max,
                                           delayMs / 1000));
    }
    void noteRestartsExhausted(DWORD exitCode, int max) override {
        status_.childEnded(endOfRun(exitCode), false);
        log_->writeLine(diag::formatNarrow(
            "the application ended with exit code %d; no restart left (%d within the window)", exitCode, max));
    }
    // While it exists, /status reports the service as waiting to restart.
    void waitingToRestart(bool waiting) override {
        if (!waiting) {
            restartWaitMarker_.reset();
            return;
        }
        restartWaitMarker_.reset(CreateEventW(nullptr, TRUE, FALSE, restartWaitMarkerName(serviceName_).c_str()));
        if (!restartWaitMarker_) {
            const DWORD error = GetLastError();
            diag::logMessage(L"could not create the restart-wait marker (%d)", error);
        }
    }

    void logLine(const std::string& line) override { log_->writeLine(line); }
    void healthChecked(const std::string& result) override { status_.healthChecked(result); }
    void endingByWatchdog() override { endedByWatchdog_ = true; }

    // Waits a little for the drain to write what the child wrote last, then
    // closes the run in the service log (and the event log for a failure).
    void recordOutcome(const RunOutcome& outcome) override {
        if (drain_) WaitForSingleObject(drain_.get(), kDrainEndWaitMs);
        RunEndFacts facts = endOfRun(outcome.childExitCode);
        facts.notStarted = outcome.ending == Ending::ChildNotStarted;
        facts.forced = outcome.ending == Ending::StopForced;
        facts.startTimedOut = outcome.ending == Ending::StartTimedOut;
        facts.stopRequested = outcome.stopRequested;
        if (facts.forced || facts.startTimedOut) facts.exitCode = outcome.specificExitCode;
        status_.stopped(facts);
        recordRun(serviceName_, outcome, *log_);
    }

private:
    // What is known of the end of the last child, gathered once per child: a
    // JVM that crashed left its error report in the crash folder under the
    // child's process id, which the service log names (and so the event log
    // entry, which quotes the log's last lines); then the oldest reports and
    // dumps beyond the kept number go.
    RunEndFacts endOfRun(DWORD exitCode) {
        if (!runEnd_) {
            RunEndFacts facts;
            facts.exitCode = exitCode;
            facts.outOfMemory = *sawOutOfMemoryEnd_;
            facts.watchdog = endedByWatchdog_;
            if (childId_ != 0) {
                const std::wstring report = errorReportOf(crashFolder_, childId_);
                facts.crashed = !report.empty();
                if (facts.crashed) {
                    log_->writeLine(diag::formatNarrow("the JVM crashed; its error report is %S", report));
                }
                pruneCrashFolder(crashFolder_, inputs_.crashFilesKept);
            }
            runEnd_ = facts;
        }
        return *runEnd_;
    }

    void noteOutOfMemoryChoice() {
        if (inputs_.exitOnOutOfMemory) {
            log_->writeLine(
                "on OutOfMemoryError the JVM ends and the restart policy takes over "
                "(java.on_out_of_memory = \"exit\")");
        }
    }

    static void logSpawnFailure(const std::wstring& commandLine, const platform::SpawnFailure& failure) {
        using platform::SpawnStep;
        switch (failure.step) {
            case SpawnStep::OutputPipe:
                diag::logMessage(L"CreatePipe error (%d)", failure.error);
                break;
            case SpawnStep::OutputPipeInherit:
                diag::logMessage(L"SetHandleInformation error (%d)", failure.error);
                break;
            case SpawnStep::InputPipe:
                diag::logMessage(L"CreatePipe error 2 (%d)", failure.error);
                break;
            case SpawnStep::InputPipeInherit:
                diag::logMessage(L"SetHandleInformation error 2 (%d)", failure.error);
                break;
            case SpawnStep::CreateProcess:
            case SpawnStep::Job:
            case SpawnStep::None:
                diag::logMessage(L"could not start process %s (%d)", commandLine, failure.error);
                break;
        }
    }

    void startDrain(UniqueHandle pipe) {
        auto* context = new DrainContext{std::move(pipe), log_, sawOutOfMemoryEnd_};
        drain_.reset(CreateThread(nullptr, 0, drainOutput, context, 0, nullptr));
        if (!drain_) delete context;
    }

    std::wstring serviceName_;
    std::vector<std::wstring> startArguments_;
    std::shared_ptr<ServiceLog> log_;
    StatusKeeper& status_;
    const ServiceInputs& inputs_;
    std::wstring crashFolder_;
    DWORD childId_ = 0;
    bool endedByWatchdog_ = false;       // the last child's end was the watchdog's
    std::optional<RunEndFacts> runEnd_;  // of the last child, once it has ended
    std::shared_ptr<std::atomic<bool>> sawOutOfMemoryEnd_ = std::make_shared<std::atomic<bool>>(false);
    UniqueHandle drain_;
    UniqueHandle restartWaitMarker_;
};

struct ServiceState {
    // Set when the service main is done; the main thread waits for it. Made
    // by the service main, so without one nothing is waited for.
    UniqueHandle finished;
    // The package's settings, set by the dispatcher's entry: the service
    // manager calls the service main without a context of ours.
    ServiceInputs inputs;
};

ServiceState& state() {
    static ServiceState s;
    return s;
}

// What the control handler hands its controls to: the handler's context, owned
// by the service main. Cleared when the service main gives up before
// supervising, so that a control arriving meanwhile is refused; once the
// stopped state is reported the service manager sends no more controls.
struct ControlTarget {
    std::atomic<Supervisor*> supervisor{nullptr};
};

DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID context) {
    Supervisor* supervisor = static_cast<ControlTarget*>(context)->supervisor.load();
    return supervisor ? supervisor->control(control) : DWORD(ERROR_CALL_NOT_IMPLEMENTED);
}

std::wstring serviceNameFrom(DWORD argc, LPWSTR* argv) {
    if (argc > 0 && argv && argv[0]) {
        const size_t length = wcslen(argv[0]);
        if (length >= 1 && length <= 5999) return argv[0];
    }
    return L"unknown";
}

// Quoted when the splitting rule would otherwise change it: empty, or holding
// a blank or a double quote. Inside the quotes every double quote is doubled,
// which the splitting rule reads back as one literal quote; backslashes are
// ordinary characters to it and stay as they are.
void appendItem(std::wstring& line, const std::wstring& item) {
    line += L' ';
    if (!item.empty() && item.find_first_of(L" \t\"") == std::wstring::npos) {
        line += item;
        return;
    }
    line += L'"';
    for (wchar_t c : item) {
        line += c;
        if (c == L'"') line += L'"';
    }
    line += L'"';
}

constexpr DWORD kPriorityClasses[] = {IDLE_PRIORITY_CLASS,   BELOW_NORMAL_PRIORITY_CLASS,
                                      NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                                      HIGH_PRIORITY_CLASS,   REALTIME_PRIORITY_CLASS};

bool isPriorityClass(DWORD value) {
    for (DWORD known : kPriorityClasses) {
        if (value == known) return true;
    }
    return false;
}

}  // namespace

std::wstring endingText(const RunOutcome& outcome) {
    const std::wstring code = diag::wideDecimal(outcome.childExitCode);
    switch (outcome.ending) {
        case Ending::ChildNotStarted:
            return L"could not start its application";
        case Ending::StopForced:
            return L"was stopped by force after its stop timeout";
        case Ending::StartTimedOut:
            return L"was ended: the application was not ready within its start timeout: " + outcome.detail;
        case Ending::StoppedBeforeStart:
            return L"was stopped before its application started";
        case Ending::StoppedInRestartDelay:
            return L"was stopped while it waited to restart its application (which had ended with exit code " + code +
                   L")";
        case Ending::ChildEnded:
            break;
    }
    if (outcome.stopRequested) return L"stopped; its application ended with exit code " + code;
    if (outcome.watchdogEnded) {
        return L"ended its application through the watchdog (exit code " + code +
               L"): no good health check within the watchdog's timeout";
    }
    return L"ended unexpectedly: its application ended with exit code " + code + L" while no stop was requested";
}

namespace {

void writeFailureEvent(const std::wstring& serviceName, const RunOutcome& outcome, const ServiceLog& log) {
    bool cut = false;
    const std::string tail = lastLines(fileTail(log.path(), kEventLogTailBytes, cut), kEventLogLines, cut);
    if (!reportFailureEvent(serviceName, failureEventText(serviceName, endingText(outcome), log.path(), tail))) {
        const DWORD error = GetLastError();
        diag::logMessage(L"could not write the event log entry (%d)", error);
    }
}

// The service log of the run; `error` is set when it could not be opened.
std::shared_ptr<ServiceLog> openServiceLog(const std::wstring& serviceName, const ServiceInputs& inputs, DWORD& error) {
    ServiceLogOptions options;
    options.limits = serviceLogLimits(inputs.files);
    options.timestampOutput = inputs.log.timestamps;
    auto log = std::make_shared<ServiceLog>(serviceLogPath(inputs.log), options);
    error = ERROR_SUCCESS;
    if (!log->open(runHeader(serviceName, GetCurrentProcessId(), env::exePath()))) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_OPEN_FAILED;
        diag::logError(L"could not open the service log %s (%d)", log->path(), error);
    }
    return log;
}

// A service that cannot keep its application's output does not start: its
// failures would leave no trace. Stopped with our code, the reason in the
// event log (and /start names the log).
void failStartWithoutLog(ServiceHost& host, const std::wstring& serviceName, const ServiceLog& log, DWORD error) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;
    // Start-pending first, as every run reports it: the service manager's
    // start then ends in the stopped state it can name.
    status.dwCurrentState = SERVICE_START_PENDING;
    status.dwWaitHint = 1000;
    host.report(status);
    status.dwWaitHint = 0;
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = kExitServiceLogFailed;
    const std::wstring text = L"The service '" + serviceName + L"' could not open its service log " + log.path() +
                              L" (error " + diag::wideDecimal(error) + L": " + systemErrorText(error) +
                              L"), so it did not start.";
    if (!reportFailureEvent(serviceName, text)) {
        const DWORD eventError = GetLastError();
        diag::logMessage(L"could not write the event log entry (%d)", eventError);
    }
    if (!host.report(status)) {
        const DWORD reportError = GetLastError();
        diag::logMessage(L"SetServiceStatus 10 failed %d", reportError);
    }
}

// The end of a run in the service log and, for a failure, in the event log.
void recordRun(const std::wstring& serviceName, const RunOutcome& outcome, ServiceLog& log) {
    log.writeLine(diag::formatNarrow("the service %S", endingText(outcome)));
    log.close();
    if (outcome.failed()) writeFailureEvent(serviceName, outcome, log);
}

}  // namespace

std::wstring childCommandLine(const std::wstring& ownCommandLine, const std::wstring& serviceName,
                              const std::vector<std::wstring>& startArguments) {
    std::vector<std::wstring> own;
    core::splitCommandLine(ownCommandLine, own);
    std::wstring line;
    if (!own.empty()) {
        line = own[0].find_first_of(L" \t") != std::wstring::npos ? L'"' + own[0] + L'"' : own[0];
    }
    appendItem(line, serviceName);
    for (size_t i = 1; i < own.size(); ++i) appendItem(line, own[i]);
    for (const std::wstring& argument : startArguments) appendItem(line, argument);
    line += L' ';
    line += core::kRestartMarker;
    return line;
}

DWORD childPriority(const std::wstring& serviceName) {
    platform::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPriorityKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return NORMAL_PRIORITY_CLASS;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    // Any registry type is taken, as long as the data is exactly 4 bytes.
    const LONG result =
        RegQueryValueExW(key.get(), serviceName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    if (result != ERROR_SUCCESS || size != sizeof value) return NORMAL_PRIORITY_CLASS;
    // Other creation flags must not slip in through this value (0x4 would
    // start the child suspended, for ever).
    if (!isPriorityClass(value)) {
        diag::logError(L"priority value %d is not a priority class; ignored", value);
        return NORMAL_PRIORITY_CLASS;
    }
    diag::logMessage(L"using priority %d", value);
    return value;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    ServiceState& s = state();
    s.finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    struct SignalOnReturn {
        HANDLE event;
        ~SignalOnReturn() {
            if (event) SetEvent(event);
        }
    } signalOnReturn{s.finished.get()};
    diag::logMessage(L"service main");

    std::wstring name = serviceNameFrom(argc, argv);
    core::launchState().serviceName = name;
    diag::logMessage(L"service name is '%s'", name);
    std::vector<std::wstring> startArguments;
    for (DWORD i = 1; i < argc; ++i) startArguments.emplace_back(argv[i]);

    DWORD logError = ERROR_SUCCESS;
    const ServiceInputs& inputs = s.inputs;
    std::shared_ptr<ServiceLog> log = openServiceLog(name, inputs, logError);
    StatusKeeper status(statusFile(inputs.log, name));
    RealServiceHost host(name, std::move(startArguments), log, status, inputs);
    SupervisionSettings settings;
    settings.stopTimeoutMs = inputs.supervision.stopTimeoutMs;
    settings.restart = inputs.supervision.restart;
    host.ready_ = inputs.ready;
    settings.waitForReady = host.ready_.mode != ReadyMode::Started;
    settings.startTimeoutMs = host.ready_.startTimeoutMs;
    settings.acceptPause = inputs.supervision.acceptPause;
    settings.watchdog = watchdogSettings(inputs.supervision);
    Supervisor supervisor(host, settings);
    ControlTarget target;
    target.supervisor = &supervisor;
    host.statusHandle = RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, &target);
    if (!host.statusHandle) return;
    if (logError != ERROR_SUCCESS) {
        target.supervisor = nullptr;
        failStartWithoutLog(host, name, *log, logError);
        return;
    }
    noteLeftPrivateDirs(env::removeOrphanedPrivateDirs(), *log);
    const RunOutcome outcome = supervisor.run();
    if (outcome.ending == Ending::StopForced) env::removeOrphanedPrivateDirs();
    diag::logMessage(L"exiting");
    ExitProcess(0);
}

void setServiceMainInputs(const ServiceInputs& inputs) { state().inputs = inputs; }

void waitForServiceMainEnd() {
    constexpr DWORD kEndingMs = 15000;
    if (HANDLE finished = state().finished.get()) WaitForSingleObject(finished, kEndingMs);
}

}  // namespace runko::service
