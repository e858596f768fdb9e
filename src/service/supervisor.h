// The supervision of one service run, apart from the service control manager
// and from process creation: it starts the child, passes a stop on as the stop
// line, keeps the stop-pending status advancing, ends the child by force after
// the stop timeout, ends a child whose health checks have failed for the
// watchdog's timeout, and reports the final stopped status exactly once. The
// service main drives it with the real service manager and a real child; the
// unit tests drive it with scripted ones, so every ending is tested without
// Wine's service manager.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/watchdog_rules.h"

namespace runko::service {

// Service-specific exit codes of our own, reported with
// ERROR_SERVICE_SPECIFIC_ERROR when no exit code of the child tells the story.
inline constexpr DWORD kExitChildNotStarted = 5000;
inline constexpr DWORD kExitStopForced = 5001;
inline constexpr DWORD kExitServiceLogFailed = 5002;  // the service log could not be opened
inline constexpr DWORD kExitStartTimedOut = 5003;
// (5010, the memory limit, is service/memory_limit.h's.)
// The watchdog found no good health check within its timeout and ended the application.
inline constexpr DWORD kExitWatchdog = 5011;

// runko's own custom control code: a thread dump of the Java side into the
// service log (sc control NAME 255). Applications get the rest of 128-255.
inline constexpr DWORD kThreadDumpControl = 255;
inline constexpr DWORD kFirstCustomControl = 128;
inline constexpr DWORD kLastCustomControl = 255;

// A started child, as the supervision sees it.
class SupervisedChild {
public:
    virtual ~SupervisedChild() = default;
    // Writes the stop line and closes the child's standard input; false when
    // the write failed (the input is closed all the same).
    virtual bool sendStopLine() = 0;
    // True when the child has ended within `timeoutMs`.
    virtual bool waitForEnd(DWORD timeoutMs) = 0;
    virtual DWORD exitCode() = 0;
    // Ends the child and everything it started, with that exit code.
    virtual void endByForce(DWORD exitCode) = 0;
    // The application is ready (service.ready); a child without a ready
    // check is ready once it exists.
    virtual bool isReady() { return true; }
    // Why it is not ready yet, for the log line of a start timeout.
    virtual std::wstring notReadyReason() { return L""; }
    // The Java side has a handler for the control (pause, continue, 128-255).
    virtual bool acceptsControl(DWORD) { return false; }
    // Hands the control to that handler; true when the Java side took it
    // (pause and continue: when the handler has returned).
    virtual bool forwardControl(DWORD) { return false; }
    // Asks the Java side for a thread dump into the service log; returns at
    // once, the dump (or why there is none) follows in the log.
    virtual void requestThreadDump() {}
    // The watchdog's side: whether the Java side's control channel is
    // connected, one health check that takes at most about `budgetMs`
    // (blocking; it returns early when the child ends), and a thread dump
    // into the service log that waits at most `timeoutMs` for the Java side.
    virtual bool hasControlChannel() { return false; }
    virtual HealthProof checkHealth(DWORD /*budgetMs*/) { return {}; }
    virtual void takeThreadDump(DWORD /*timeoutMs*/) {}
};

struct RunOutcome;

// The outside world of a run: the status reports and the child's start.
class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    // False when the report failed; the error is the thread's last error.
    virtual bool report(const SERVICE_STATUS& status) = 0;
    // None when the child could not be started (the host has logged why).
    virtual std::unique_ptr<SupervisedChild> startChild() = 0;
    // The child failed and is started again after `delayMs` (restart `restart`
    // of at most `max` within the window).
    virtual void noteRestart(DWORD exitCode, int restart, int max, DWORD delayMs) = 0;
    // The child failed once more than the restart policy allows.
    virtual void noteRestartsExhausted(DWORD exitCode, int max) = 0;
    // True for the restart delay, while no application runs; false after it.
    virtual void waitingToRestart(bool /*waiting*/) {}
    // The run is over; called before the final stopped report, so whatever
    // the host records of the run is complete once the service reads stopped.
    virtual void recordOutcome(const RunOutcome& outcome) = 0;
    // A line of our own for the service log (the watchdog's).
    virtual void logLine(const std::string& /*line*/) {}
    // The last health check's result ("healthy", or why not), for /status.
    virtual void healthChecked(const std::string& /*result*/) {}
    // The watchdog is about to end the running child: its run ends by it.
    virtual void endingByWatchdog() {}
};

// An in-process restart of an application that ended without a stop
// request: one that failed (a code other than 0, or died), and with `always`
// also one that ended with 0. Off unless `max` > 0.
struct RestartPolicy {
    DWORD delayMs = 0;
    int max = 0;              // restarts within the window
    DWORD windowMs = 600000;  // restarts older than this no longer count
    bool always = false;      // [service.restart] on = "always"
    bool enabled() const { return max > 0; }
};

struct SupervisionSettings {
    DWORD stopTimeoutMs = 0;          // 0: wait for the child as long as it takes
    DWORD progressIntervalMs = 1000;  // how often a pending stop advances its checkpoint
    RestartPolicy restart;
    // The first start reports start-pending until the child is ready, for at
    // most startTimeoutMs; then the child is ended and the run fails.
    bool waitForReady = false;
    DWORD startTimeoutMs = 30000;
    DWORD readyPollMs = 100;
    bool acceptPause = false;   // pause and continue go to the Java side's handlers
    WatchdogSettings watchdog;  // off unless both times are set
    // How long the watchdog's thread dump waits for the Java side.
    DWORD watchdogDumpMs = 5000;
};

// How a run ended.
enum class Ending {
    ChildNotStarted,        // the child could not be started
    StoppedBeforeStart,     // a stop came before the child existed; no child was started
    ChildEnded,             // the child ended, by itself or after a stop request
    StopForced,             // the child outlived the stop timeout and was ended by force
    StoppedInRestartDelay,  // a stop came while the run waited to start the child again
    StartTimedOut,          // the child was not ready within the start timeout and was ended
};

struct RunOutcome {
    Ending ending = Ending::ChildNotStarted;
    DWORD childExitCode = 0;  // ChildEnded: the child's exit code (StoppedInRestartDelay: the last child's)
    bool stopRequested = false;
    DWORD win32ExitCode = 0;  // what the final stopped report carried
    DWORD specificExitCode = 0;
    bool watchdogEnded = false;  // ChildEnded: the watchdog ended the child
    std::wstring detail;         // StartTimedOut: why the application was not ready
    bool failed() const { return win32ExitCode != 0; }
};

// The status record's exit codes for an ending: 0 for a clean end, else
// ERROR_SERVICE_SPECIFIC_ERROR with the child's exit code or one of ours.
void exitCodesFor(Ending ending, DWORD childExitCode, DWORD& win32ExitCode, DWORD& specificExitCode);

class Supervisor {
public:
    Supervisor(ServiceHost& host, SupervisionSettings settings);
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // The service main's work, from the first start-pending report to the
    // one final stopped report.
    RunOutcome run();
    // A control code from the service control manager (any thread). Answers
    // NO_ERROR, or ERROR_CALL_NOT_IMPLEMENTED for a control we do not handle.
    DWORD control(DWORD code);

private:
    bool reportLocked(const wchar_t* failureFormat);
    Ending superviseChild(RunOutcome& outcome);
    Ending superviseOneChild(RunOutcome& outcome, bool firstStart);
    bool mayRestart(DWORD exitCode);
    bool waitForRestart();
    bool waitWhileStopPending(SupervisedChild& child);
    bool waitUntilReady(SupervisedChild& child);
    void reportRunningLocked();
    DWORD pauseOrContinueLocked(DWORD code);
    void reportFinal(const RunOutcome& outcome);
    std::thread startWatchdog(SupervisedChild& child);
    void stopWatchdog(std::thread& watchdog);
    void watchChild(SupervisedChild& child);
    bool waitForWatchdogStep(DWORD ms);
    bool servicePaused();
    void checkOnce(SupervisedChild& child, WatchdogRules& rules);
    void endUnwellChild(SupervisedChild& child, const WatchdogRules& rules);

    ServiceHost& host_;
    SupervisionSettings settings_;
    std::mutex lock_;
    std::condition_variable stopChanged_;  // a stop request wakes a restart delay
    std::deque<DWORD> restartTicks_;       // when the restarts within the window were made
    SERVICE_STATUS status_{};
    SupervisedChild* child_ = nullptr;  // set while the child runs, under the lock
    bool stopRequested_ = false;
    bool stopLineSent_ = false;
    DWORD stopRequestTick_ = 0;
    bool watchdogQuit_ = false;   // the watched child has ended: its watchdog stops
    bool watchdogEnded_ = false;  // the watchdog ended the current child
};

}  // namespace runko::service
