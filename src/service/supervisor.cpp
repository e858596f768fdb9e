#include "service/supervisor.h"

#include "diag/log.h"

namespace runko::service {
namespace {

constexpr DWORD kServiceTypeWin32 = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;
constexpr DWORD kAcceptedControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN;
// Creating the child takes far less; the hint only has to cover it.
constexpr DWORD kStartWaitHintMs = 30000;
// After a forced end the child's handles go within moments; this bounds the
// wait for them.
constexpr DWORD kForcedEndWaitMs = 5000;
constexpr DWORD kStopCode = 0;

bool isStopControl(DWORD code) {
    return code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN || code == SERVICE_CONTROL_PRESHUTDOWN;
}

const wchar_t* stopReportFailure(DWORD code) {
    return code == SERVICE_CONTROL_STOP ? L"SetServiceStatus 2 failed %d" : L"SetServiceStatus 1 failed %d";
}

}  // namespace

void exitCodesFor(Ending ending, DWORD childExitCode, DWORD& win32ExitCode, DWORD& specificExitCode) {
    DWORD specific = 0;
    switch (ending) {
        case Ending::StoppedBeforeStart:
        case Ending::StoppedInRestartDelay:
            break;
        case Ending::ChildEnded:
            specific = childExitCode;
            break;
        case Ending::ChildNotStarted:
            specific = kExitChildNotStarted;
            break;
        case Ending::StopForced:
            specific = kExitStopForced;
            break;
        case Ending::StartTimedOut:
            specific = kExitStartTimedOut;
            break;
    }
    win32ExitCode = specific == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    specificExitCode = specific;
}

Supervisor::Supervisor(ServiceHost& host, SupervisionSettings settings) : host_(host), settings_(settings) {
    if (settings_.progressIntervalMs == 0) settings_.progressIntervalMs = 1000;
}

bool Supervisor::reportLocked(const wchar_t* failureFormat) {
    if (host_.report(status_)) return true;
    const DWORD error = GetLastError();
    if (failureFormat) diag::logMessage(failureFormat, error);
    return false;
}

RunOutcome Supervisor::run() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        status_ = SERVICE_STATUS{};
        status_.dwServiceType = kServiceTypeWin32;
        status_.dwCurrentState = SERVICE_START_PENDING;
        status_.dwWaitHint = kStartWaitHintMs;
        reportLocked(L"reporting start pending to the service manager failed with error %d");
    }
    RunOutcome outcome;
    outcome.ending = superviseChild(outcome);
    exitCodesFor(outcome.ending, outcome.childExitCode, outcome.win32ExitCode, outcome.specificExitCode);
    host_.recordOutcome(outcome);
    reportFinal(outcome);
    return outcome;
}

// Runs the child, and again after each unexpected end the restart policy allows.
Ending Supervisor::superviseChild(RunOutcome& outcome) {
    for (bool first = true;; first = false) {
        const Ending ending = superviseOneChild(outcome, first);
        if (ending != Ending::ChildEnded || outcome.stopRequested) return ending;
        // A service's application that ends while no stop was asked for has
        // ended unexpectedly, also with exit code 0.
        if (outcome.childExitCode == 0) {
            diag::logMessage(L"the application ended by itself with exit code 0; no stop was requested");
            if (!settings_.restart.always) return ending;
        }
        if (!mayRestart(outcome.childExitCode)) return ending;
        host_.waitingToRestart(true);
        const bool restart = waitForRestart();
        host_.waitingToRestart(false);
        if (!restart) {
            // A stop during the delay: no child runs, the service stops cleanly.
            outcome.stopRequested = true;
            return Ending::StoppedInRestartDelay;
        }
    }
}

// True when the policy allows one more restart now; counts it.
bool Supervisor::mayRestart(DWORD exitCode) {
    const RestartPolicy& policy = settings_.restart;
    if (!policy.enabled()) return false;
    const DWORD now = GetTickCount();
    while (!restartTicks_.empty() && now - restartTicks_.front() >= policy.windowMs) restartTicks_.pop_front();
    if (int(restartTicks_.size()) >= policy.max) {
        diag::logMessage(L"restart limit of %d reached", policy.max);
        host_.noteRestartsExhausted(exitCode, policy.max);
        return false;
    }
    restartTicks_.push_back(now);
    diag::logMessage(L"restarting the application after exit code %d", exitCode);
    host_.noteRestart(exitCode, int(restartTicks_.size()), policy.max, policy.delayMs);
    return true;
}

// The restart delay; false when a stop came meanwhile.
bool Supervisor::waitForRestart() {
    std::unique_lock<std::mutex> guard(lock_);
    stopChanged_.wait_for(guard, std::chrono::milliseconds(settings_.restart.delayMs), [&] { return stopRequested_; });
    return !stopRequested_;
}

Ending Supervisor::superviseOneChild(RunOutcome& outcome, bool firstStart) {
    std::unique_ptr<SupervisedChild> child;
    {
        // Under the lock: a stop either comes before the child exists (and the
        // child is never started) or finds the child to send its line to.
        std::lock_guard<std::mutex> guard(lock_);
        if (stopRequested_) {
            diag::logMessage(L"stop requested before the child started");
            outcome.stopRequested = true;
            return Ending::StoppedBeforeStart;
        }
        child = host_.startChild();
        if (!child) return Ending::ChildNotStarted;
        child_ = child.get();
        stopLineSent_ = false;
        watchdogQuit_ = false;
        watchdogEnded_ = false;
        if (firstStart && settings_.waitForReady) {
            // A start that hangs can still be stopped.
            status_.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
            status_.dwCheckPoint = 1;
            status_.dwWaitHint = 2 * settings_.progressIntervalMs;
            reportLocked(L"reporting start pending to the service manager failed with error %d");
        } else if (firstStart) {
            reportRunningLocked();
        }
    }
    if (firstStart && settings_.waitForReady && !waitUntilReady(*child)) {
        outcome.detail = child->notReadyReason();
        std::lock_guard<std::mutex> guard(lock_);
        child_ = nullptr;
        outcome.stopRequested = stopRequested_;
        return Ending::StartTimedOut;
    }
    std::thread watchdog = startWatchdog(*child);
    const bool ended = waitWhileStopPending(*child);
    stopWatchdog(watchdog);
    std::lock_guard<std::mutex> guard(lock_);
    child_ = nullptr;
    outcome.stopRequested = stopRequested_;
    if (!ended) return Ending::StopForced;
    outcome.childExitCode = child->exitCode();
    outcome.watchdogEnded = watchdogEnded_;
    diag::logMessage(L"process terminated with exit code %d", outcome.childExitCode);
    return Ending::ChildEnded;
}

void Supervisor::reportRunningLocked() {
    status_.dwCurrentState = SERVICE_RUNNING;
    status_.dwControlsAccepted = kAcceptedControls | (settings_.acceptPause ? SERVICE_ACCEPT_PAUSE_CONTINUE : 0);
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
    reportLocked(L"reporting running to the service manager failed with error %d");
}

// Start-pending until the child is ready, advancing the checkpoint every
// interval. True when the child became ready, ended by itself or a stop came
// (the caller's wait sees to those); false when the start timeout expired and
// the child was ended.
bool Supervisor::waitUntilReady(SupervisedChild& child) {
    const DWORD start = GetTickCount();
    DWORD lastProgress = start;
    while (!child.waitForEnd(settings_.readyPollMs)) {
        const bool ready = child.isReady();
        std::lock_guard<std::mutex> guard(lock_);
        if (stopRequested_) return true;
        const DWORD now = GetTickCount();
        if (ready) {
            diag::logMessage(L"the application is ready after %d ms", now - start);
            reportRunningLocked();
            return true;
        }
        if (now - start >= settings_.startTimeoutMs) {
            diag::logError(L"the application was not ready within %d s (%s); it is ended",
                           settings_.startTimeoutMs / 1000, child.notReadyReason());
            child.endByForce(kExitStopForced);
            child.waitForEnd(kForcedEndWaitMs);
            return false;
        }
        if (now - lastProgress >= settings_.progressIntervalMs) {
            lastProgress = now;
            ++status_.dwCheckPoint;
            reportLocked(L"reporting the start's progress to the service manager failed with error %d");
        }
    }
    return true;
}

// Waits for the child; while a stop is pending, each interval advances the
// checkpoint, and past the stop timeout the child is ended by force. True
// when the child ended by itself.
bool Supervisor::waitWhileStopPending(SupervisedChild& child) {
    while (!child.waitForEnd(settings_.progressIntervalMs)) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopRequested_) continue;
        const DWORD waited = GetTickCount() - stopRequestTick_;
        if (settings_.stopTimeoutMs != 0 && waited >= settings_.stopTimeoutMs) {
            diag::logError(L"the application did not stop within %d s; the stop is forced",
                           settings_.stopTimeoutMs / 1000);
            child.endByForce(kExitStopForced);
            child.waitForEnd(kForcedEndWaitMs);
            return false;
        }
        ++status_.dwCheckPoint;
        reportLocked(L"reporting the stop's progress to the service manager failed with error %d");
    }
    return true;
}

// The watchdog of one child runs on a thread of its own, so that a health
// check that takes its time holds up neither the wait for the child nor a
// stop; it ends with the child, and stops asking once a stop is requested.
std::thread Supervisor::startWatchdog(SupervisedChild& child) {
    if (!settings_.watchdog.enabled()) return {};
    return std::thread([this, &child] { watchChild(child); });
}

void Supervisor::stopWatchdog(std::thread& watchdog) {
    if (!watchdog.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        watchdogQuit_ = true;
        stopChanged_.notify_all();
    }
    // A check under way returns once the child has ended (its channel closes).
    watchdog.join();
}

// False when the watchdog is to stop: the child ended or a stop was requested.
bool Supervisor::waitForWatchdogStep(DWORD ms) {
    std::unique_lock<std::mutex> guard(lock_);
    stopChanged_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopRequested_ || watchdogQuit_; });
    return !stopRequested_ && !watchdogQuit_;
}

void Supervisor::watchChild(SupervisedChild& child) {
    WatchdogRules rules(settings_.watchdog, GetTickCount());
    while (rules.running() && waitForWatchdogStep(rules.untilNextStep(GetTickCount()))) {
        const DWORD now = GetTickCount();
        if (rules.watching()) {
            if (rules.holdWhilePaused(servicePaused(), now)) continue;
            if (rules.expired(now)) {
                endUnwellChild(child, rules);
                return;
            }
            checkOnce(child, rules);
        } else if (child.hasControlChannel() && child.isReady()) {
            host_.logLine(rules.arm(now));
        } else {
            const std::string line = rules.waitingLine(now);
            if (!line.empty()) host_.logLine(line);
        }
    }
}

bool Supervisor::servicePaused() {
    std::lock_guard<std::mutex> guard(lock_);
    const DWORD state = status_.dwCurrentState;
    return state == SERVICE_PAUSED || state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
}

void Supervisor::checkOnce(SupervisedChild& child, WatchdogRules& rules) {
    const DWORD start = GetTickCount();
    rules.checkStarted(start);
    const HealthProof proof = child.checkHealth(rules.budgetMs(start));
    // A child that ended meanwhile answers nothing; its end is the supervisor's to judge.
    if (child.waitForEnd(0)) return;
    const std::string line = rules.record(proof, GetTickCount());
    if (proof.answer != HealthAnswer::NotKnown) host_.healthChecked(rules.statusText(proof));
    if (!line.empty()) host_.logLine(line);
}

// Why, then what the application was doing, then the end: the run fails with
// our code, so the restart policy and the recovery actions apply.
void Supervisor::endUnwellChild(SupervisedChild& child, const WatchdogRules& rules) {
    host_.logLine(rules.expiryLine());
    child.takeThreadDump(settings_.watchdogDumpMs);
    std::lock_guard<std::mutex> guard(lock_);
    // A stop that came meanwhile takes its own course (its timeout ends a
    // child that does not stop).
    if (stopRequested_ || watchdogQuit_) return;
    watchdogEnded_ = true;
    host_.endingByWatchdog();
    child.endByForce(kExitWatchdog);
}

// Pause and continue, when the package accepts them and the application has
// a handler: pending, the handler runs, then paused (or running again).
DWORD Supervisor::pauseOrContinueLocked(DWORD code) {
    const bool pause = code == SERVICE_CONTROL_PAUSE;
    const DWORD from = pause ? SERVICE_RUNNING : SERVICE_PAUSED;
    if (!settings_.acceptPause || !child_ || !child_->acceptsControl(code)) return ERROR_CALL_NOT_IMPLEMENTED;
    if (status_.dwCurrentState != from) return NO_ERROR;  // already there, or stopping
    status_.dwCurrentState = pause ? SERVICE_PAUSE_PENDING : SERVICE_CONTINUE_PENDING;
    status_.dwWaitHint = 5000;
    reportLocked(L"reporting a pause or continue pending to the service manager failed with error %d");
    const bool done = child_->forwardControl(code);
    if (!done) diag::logError(L"the application's %s handler did not answer", pause ? L"pause" : L"continue");
    status_.dwCurrentState = done == pause ? SERVICE_PAUSED : SERVICE_RUNNING;
    status_.dwWaitHint = 0;
    reportLocked(L"reporting paused or running again to the service manager failed with error %d");
    return NO_ERROR;
}

void Supervisor::reportFinal(const RunOutcome& outcome) {
    std::lock_guard<std::mutex> guard(lock_);
    status_.dwCurrentState = SERVICE_STOPPED;
    status_.dwControlsAccepted = 0;
    status_.dwWin32ExitCode = outcome.win32ExitCode;
    status_.dwServiceSpecificExitCode = outcome.specificExitCode;
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
    if (reportLocked(L"SetServiceStatus 10 failed %d")) diag::logMessage(L"service stopped set");
}

DWORD Supervisor::control(DWORD code) {
    diag::logMessage(L"control handler request %d", code);
    std::lock_guard<std::mutex> guard(lock_);
    if (code == SERVICE_CONTROL_INTERROGATE) {
        reportLocked(L"SetServiceStatus 3 failed %d");
        return NO_ERROR;
    }
    if (code == SERVICE_CONTROL_PAUSE || code == SERVICE_CONTROL_CONTINUE) return pauseOrContinueLocked(code);
    if (code == kThreadDumpControl) {
        if (!child_) return ERROR_SERVICE_NOT_ACTIVE;
        child_->requestThreadDump();
        return NO_ERROR;
    }
    if (code >= kFirstCustomControl && code <= kLastCustomControl) {
        // Only a code the application has a handler for is taken.
        if (!child_ || !child_->acceptsControl(code)) return ERROR_CALL_NOT_IMPLEMENTED;
        return child_->forwardControl(code) ? DWORD(NO_ERROR) : DWORD(ERROR_CALL_NOT_IMPLEMENTED);
    }
    if (!isStopControl(code)) return ERROR_CALL_NOT_IMPLEMENTED;
    if (status_.dwCurrentState == SERVICE_STOPPED) return NO_ERROR;
    if (code != SERVICE_CONTROL_STOP) ++status_.dwCheckPoint;
    if (!stopRequested_) {
        stopRequested_ = true;
        stopRequestTick_ = GetTickCount();
    }
    status_.dwCurrentState = SERVICE_STOP_PENDING;
    stopChanged_.notify_all();
    // The checkpoint advances every interval, so two of them is an honest hint.
    status_.dwWaitHint = 2 * settings_.progressIntervalMs;
    reportLocked(stopReportFailure(code));

    diag::logMessage(L"sending shutdown1 %d", kStopCode);
    if (!child_ || stopLineSent_) {
        // Before the child exists the run ends without it; a second request
        // finds the line sent and the pipe closed.
        diag::logMessage(L"sending shutdown failed");
        diag::logMessage(L"error code %d", DWORD(ERROR_INVALID_HANDLE));
        return NO_ERROR;
    }
    if (!child_->sendStopLine()) {
        const DWORD error = GetLastError();
        diag::logMessage(L"sending shutdown failed");
        diag::logMessage(L"error code %d", error);
    }
    stopLineSent_ = true;
    diag::logMessage(L"shutdown sent");
    return NO_ERROR;
}

}  // namespace runko::service
