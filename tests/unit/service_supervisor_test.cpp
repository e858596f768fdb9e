// The supervision of a service run through its seam: a scripted host records
// every status report, a scripted child ends when the script says, so each
// ending, the stop-before-start race and the forced stop are seen without a
// service control manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "service/supervisor.h"
#include "unit/core_test_log.h"

namespace runko::service {
namespace {

using ::testing::ElementsAre;

// How a scripted child behaves.
struct ChildScript {
    // With the defaults the child runs until a stop line arrives and then ends with 0. A test that
    // turns this off has to let the child end alone or be ended by force, otherwise the run does
    // not finish and the join in RunningSupervisor blocks.
    bool endsOnStopLine = true;  // the stop line ends it with stopExitCode
    DWORD stopExitCode = 0;
    int endsAloneAfterWaits = -1;  // ends by itself after that many waits; -1 never
    DWORD aloneExitCode = 0;
    bool stopLineWriteFails = false;
};

// What the children of one host leave behind for the test to read. It lives in the host, so it
// outlives a ScriptedChild, and its counts add up over restarts: two children ended by force give
// forcedEnds 2. The counters are atomic because the test reads them while the supervisor is still
// running.
struct ChildRecord {
    std::atomic<int> stopLines{0};
    std::atomic<int> forcedEnds{0};
    // What the Java side would say through the control channel.
    std::atomic<bool> ready{true};
    // Has no lock of its own, while acceptsControl reads it during the run, so filling it later
    // would race with the supervisor.
    std::set<DWORD> handlers;  // set before the run
    std::atomic<bool> handlerAnswers{true};
    std::mutex forwardedLock;
    std::vector<DWORD> forwarded;
    std::atomic<int> threadDumps{0};
    // The watchdog's side: the channel, each health check's answer (by the
    // child's start), how long a check takes unless the child ends first.
    std::atomic<bool> channel{true};
    // Gets the start number, counted from 1, so a test can make the first child unwell and the
    // restarted one healthy. It is called from the thread that runs the check, so whatever it
    // captures must outlive the run and be fit for use from two threads.
    std::function<HealthProof(int start)> health = [](int) { return HealthProof{HealthAnswer::Healthy, "fine"}; };
    std::atomic<DWORD> checkTakesMs{0};
    std::atomic<DWORD> dumpTakesMs{0};
    std::atomic<int> healthChecks{0};
    std::atomic<int> checksUnderWay{0};
    std::atomic<DWORD> largestBudget{0};
    std::mutex eventsLock;
    // The counters can't show which of two things came first. This list can, which is how a test
    // sees that the dump was taken before the child was ended.
    std::vector<std::string> events;  // "dump", "end <code>" in their order
    void note(const std::string& event) {
        std::lock_guard<std::mutex> guard(eventsLock);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can go through it while the supervisor
    // adds further events.
    std::vector<std::string> noted() {
        std::lock_guard<std::mutex> guard(eventsLock);
        return events;
    }
};

// A child without a process. Its end is the flag ended_, guarded by lock_ and announced through
// changed_, which wakes both a waiting waitForEnd and a health check under way. The script is the
// child's own copy, while the record is shared with the children started before and after it.
class ScriptedChild : public SupervisedChild {
public:
    ScriptedChild(ChildScript script, ChildRecord& record, int start)
        : script_(script), record_(record), start_(start) {}

    bool sendStopLine() override {
        ++record_.stopLines;
        // The error is set as after a write to a pipe whose reader is gone. The return comes
        // before end, so a child with this setting survives the stop line and needs another way to
        // end.
        if (script_.stopLineWriteFails) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (script_.endsOnStopLine) end(script_.stopExitCode);
        return true;
    }
    // Blocks for up to timeoutMs, but returns as soon as another thread ends the child through the
    // stop line or by force. The predicate keeps a spurious wakeup from cutting the wait short.
    bool waitForEnd(DWORD timeoutMs) override {
        std::unique_lock<std::mutex> guard(lock_);
        // Counts calls, not time. With endsAloneAfterWaits 2 the first two calls compare 0 and 1
        // and wait their time out, and the third compares 2 and ends the child at once. With 0 the
        // very first call ends it. The count stands still for a child that has -1 here.
        if (!ended_ && script_.endsAloneAfterWaits >= 0 && waits_++ >= script_.endsAloneAfterWaits)
            end(script_.aloneExitCode);
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
        return ended_;
    }
    DWORD exitCode() override {
        std::lock_guard<std::mutex> guard(lock_);
        // STILL_ACTIVE is what Windows gives as the exit code of a process that has not ended, so
        // a caller that asks too early gets the same answer as from a real process.
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }
    // Counts and notes the forced end before the child is marked as ended. A test that sees
    // forcedEnds rise may therefore be ahead of the supervisor, which learns of the end through
    // waitForEnd or exitCode. The call is counted even if the child had already ended, but then
    // the earlier exit code stays.
    void endByForce(DWORD exitCode) override {
        ++record_.forcedEnds;
        record_.note("end " + std::to_string(exitCode));
        std::lock_guard<std::mutex> guard(lock_);
        end(exitCode);
    }
    bool isReady() override { return record_.ready; }
    bool acceptsControl(DWORD code) override { return record_.handlers.count(code) != 0; }
    // The code is recorded before the answer is given, so a control that the handler leaves
    // unanswered still appears in forwarded and can be told from one that was not passed on.
    bool forwardControl(DWORD code) override {
        std::lock_guard<std::mutex> guard(record_.forwardedLock);
        record_.forwarded.push_back(code);
        return record_.handlerAnswers;
    }
    void requestThreadDump() override { ++record_.threadDumps; }
    bool hasControlChannel() override { return record_.channel; }
    // As the real channel: a check waits for its answer, and returns at once
    // when the child ends.
    HealthProof checkHealth(DWORD budgetMs) override {
        ++record_.healthChecks;
        if (budgetMs > record_.largestBudget) record_.largestBudget = budgetMs;
        // Raised before the wait and lowered after it, so a test can wait until a check is really
        // in flight before it sends a stop.
        ++record_.checksUnderWay;
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The wait gives lock_ up, so a stop line or a forced end can get through while the
            // check hangs. Their notify_all ends the wait early: a check set to take 60000 ms
            // returns as soon as the child has ended.
            changed_.wait_for(guard, std::chrono::milliseconds(record_.checkTakesMs.load()), [&] { return ended_; });
        }
        --record_.checksUnderWay;
        // Asked after lock_ is released, and also when the wait was cut short by the child's end.
        // A check overtaken by a stop can thus still come back as unwell, and the supervisor must
        // not act on it.
        return record_.health(start_);
    }
    void takeThreadDump(DWORD) override {
        // Noted before the sleep, so a test can see that the dump has begun and send its stop in
        // the middle of it. Unlike the health check, this sleep is not cut short when the child
        // ends.
        record_.note("dump");
        Sleep(record_.dumpTakesMs);
    }

private:
    // The caller must hold lock_, as this changes the state that the waiters' predicates read. The
    // first end wins: a child that ended with 3 and is then ended by force keeps 3.
    void end(DWORD code) {
        if (ended_) return;
        ended_ = true;
        exitCode_ = code;
        changed_.notify_all();
    }

    ChildScript script_;
    ChildRecord& record_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    DWORD exitCode_ = 0;
    int waits_ = 0;
    int start_;
};

// Plays the service manager and the launcher for the supervisor and records what it is told. The
// supervisor's thread and the test's thread both come here, so the lists are guarded by lock_ and
// handed out as copies, and the single values that change during a run are atomic. The settings
// without a lock, such as script and duringStart, belong before the run.
class ScriptedHost : public ServiceHost {
public:
    ChildScript script;
    bool childStarts = true;
    std::atomic<int> starts{0};
    ChildRecord child;
    // Called inside startChild (under the supervisor's lock), for the race.
    std::function<void()> duringStart;

    bool reportsFail = false;  // every report fails with ERROR_INVALID_HANDLE

    bool report(const SERVICE_STATUS& status) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Stored even when the report is about to fail, so waitForState and states work as usual
        // in the test of failing reports.
        reports_.push_back(status);
        if (reportsFail) SetLastError(ERROR_INVALID_HANDLE);
        return !reportsFail;
    }
    std::unique_ptr<SupervisedChild> startChild() override {
        // Counts attempts, so a start that yields no child is counted too. It is raised before the
        // hook and before the script is chosen, which makes the first child number 1.
        ++starts;
        // Runs without the host's own lock_ held, so the hook may call last() or reports(), which
        // take that lock.
        if (duringStart) duringStart();
        if (!childStarts) return nullptr;
        // Later starts may behave otherwise (an application that recovers).
        return std::make_unique<ScriptedChild>(scriptForStart ? scriptForStart(starts) : script, child, starts);
    }
    void noteRestart(DWORD exitCode, int restart, int max, DWORD delayMs) override {
        std::lock_guard<std::mutex> guard(lock_);
        restarts_.push_back({exitCode, restart, max, delayMs});
    }
    void noteRestartsExhausted(DWORD exitCode, int) override { exhaustedWith = exitCode; }
    void waitingToRestart(bool waiting) override {
        // Keeps the calls in their order, so a marker that is raised twice or not lowered again
        // shows up as a different list.
        std::lock_guard<std::mutex> guard(lock_);
        waitingCalls_.push_back(waiting);
    }
    std::vector<bool> waitingCalls() {
        std::lock_guard<std::mutex> guard(lock_);
        return waitingCalls_;
    }
    // Records the state reported so far: the outcome comes before the final report.
    void recordOutcome(const RunOutcome& outcome) override {
        // stoppedReports takes lock_ itself and std::mutex can't be locked twice by one thread, so
        // this method must not hold the lock here.
        recordedBeforeStopped = stoppedReports() == 0;
        recordedWin32ExitCode = outcome.win32ExitCode;
    }
    void logLine(const std::string& line) override {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
    }
    void healthChecked(const std::string& result) override {
        std::lock_guard<std::mutex> guard(lock_);
        healthResults_.push_back(result);
    }
    void endingByWatchdog() override { ++watchdogEnds; }
    std::atomic<int> watchdogEnds{0};
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    int linesWith(const std::string& part) {
        int count = 0;
        // Adds one for a line that contains the part, however often the part occurs in it. lines()
        // gives a copy, so logging can go on meanwhile.
        for (const std::string& line : lines()) count += line.find(part) != std::string::npos;
        return count;
    }
    std::vector<std::string> healthResults() {
        std::lock_guard<std::mutex> guard(lock_);
        return healthResults_;
    }
    std::atomic<bool> recordedBeforeStopped{false};
    // Starts at a value that differs from the codes the tests expect. If recordOutcome were not
    // called, the comparison with NO_ERROR would fail instead of passing by accident on a zero.
    std::atomic<DWORD> recordedWin32ExitCode{99};

    // noteRestart fills this by position, so the order of the fields must match the order of its
    // arguments.
    struct Restart {
        DWORD exitCode;
        int restart, max;
        DWORD delayMs;
    };
    // When set, it takes the place of script for the first start as well as the later ones.
    std::function<ChildScript(int)> scriptForStart;
    // Zero stands for "not called". That works because the tests that look at it use the failing
    // exit code 3.
    std::atomic<DWORD> exhaustedWith{0};
    std::vector<Restart> restarts() {
        std::lock_guard<std::mutex> guard(lock_);
        return restarts_;
    }

    std::vector<SERVICE_STATUS> reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_;
    }
    // Joins neighbouring reports of the same state, so repeated checkpoints don't blur the
    // sequence. Start pending, start pending, running becomes two entries, while running, paused,
    // running stays three because a return to an earlier state matters.
    std::vector<DWORD> states() {
        std::vector<DWORD> states;
        for (const SERVICE_STATUS& s : reports()) {
            if (states.empty() || states.back() != s.dwCurrentState) states.push_back(s.dwCurrentState);
        }
        return states;
    }
    // Counts the raw reports, because states() would join two final reports in a row into one and
    // hide the second.
    int stoppedReports() {
        int count = 0;
        for (const SERVICE_STATUS& s : reports()) count += s.dwCurrentState == SERVICE_STOPPED;
        return count;
    }
    // Needs at least one report, as back() on an empty vector is undefined. Tests therefore wait
    // for a state first or call it after the supervisor has reported.
    SERVICE_STATUS last() { return reports().back(); }
    // Polls until a report of `state` was made.
    bool waitForState(DWORD state, DWORD timeoutMs = 5000) {
        const DWORD start = GetTickCount();
        // The subtraction is unsigned, so the elapsed time stays right when the tick count wraps
        // to zero between the two calls.
        while (GetTickCount() - start < timeoutMs) {
            // Searches the whole history, not just the newest report. A state that came and went
            // between two polls is still found, but for the same reason this can't wait for a
            // second arrival in a state, such as running after a pause.
            for (const SERVICE_STATUS& s : reports()) {
                if (s.dwCurrentState == state) return true;
            }
            Sleep(5);
        }
        return false;
    }

private:
    std::mutex lock_;
    std::vector<SERVICE_STATUS> reports_;
    std::vector<Restart> restarts_;
    std::vector<bool> waitingCalls_;
    std::vector<std::string> lines_;
    std::vector<std::string> healthResults_;
};

// The 20 ms interval sets the pace of the tests: a script of 30 waits lasts about 600 ms, and the
// checks of the wait hint count on this number. A stop timeout of 0 lets a stop wait for the child
// without limit.
SupervisionSettings fast(DWORD stopTimeoutMs = 0) {
    SupervisionSettings settings;
    settings.stopTimeoutMs = stopTimeoutMs;
    settings.progressIntervalMs = 20;
    return settings;
}

// Runs the supervisor on its own thread (as the service main runs), so the
// test can send controls as the service manager's thread does.
struct RunningSupervisor {
    Supervisor supervisor;
    RunOutcome outcome;
    std::thread thread;
    // The supervisor works on the caller's host, so the host must be declared before this object
    // and outlive it. The thread is started in the body, when the supervisor and the outcome it
    // uses already exist.
    RunningSupervisor(ScriptedHost& host, SupervisionSettings settings) : supervisor(host, settings) {
        thread = std::thread([this] { outcome = supervisor.run(); });
    }
    RunOutcome finish() {
        // The join is what makes outcome readable, since the other thread writes it without a
        // lock. Call this once at most: joining a thread that is already joined throws.
        thread.join();
        return outcome;
    }
    // A failed ASSERT leaves the test before finish, and destroying a thread that is still
    // joinable would terminate the whole test program. No stop is sent here, so the join lasts
    // until the run ends.
    ~RunningSupervisor() {
        if (thread.joinable()) thread.join();
    }
};

TEST(Supervisor, ChildEndingByItselfIsOneFinalStopWithItsExitCode) {
    struct Case {
        const char* what;
        DWORD childExitCode;
        DWORD win32ExitCode;
        DWORD specificExitCode;
    };
    const Case cases[] = {
        {"clean end", 0, NO_ERROR, 0},
        {"exit 3", 3, ERROR_SERVICE_SPECIFIC_ERROR, 3},
        {"died (access violation)", 0xC0000005, ERROR_SERVICE_SPECIFIC_ERROR, 0xC0000005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        // Two waits that run out before the end give the supervisor time in the running state, so
        // the full sequence from start pending to stopped can be seen.
        host.script.endsAloneAfterWaits = 2;
        host.script.aloneExitCode = c.childExitCode;
        Supervisor supervisor(host, fast());
        const RunOutcome outcome = supervisor.run();
        EXPECT_EQ(outcome.ending, Ending::ChildEnded);
        EXPECT_EQ(outcome.childExitCode, c.childExitCode);
        EXPECT_FALSE(outcome.stopRequested);
        EXPECT_THAT(host.states(), ElementsAre(SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOPPED));
        EXPECT_EQ(host.stoppedReports(), 1) << "exactly one final report";
        EXPECT_EQ(host.last().dwWin32ExitCode, c.win32ExitCode);
        EXPECT_EQ(host.last().dwServiceSpecificExitCode, c.specificExitCode);
        EXPECT_EQ(host.last().dwControlsAccepted, 0u);
        EXPECT_EQ(host.child.stopLines, 0);
        EXPECT_TRUE(host.recordedBeforeStopped) << "the run is recorded before stopped is reported";
        EXPECT_EQ(host.recordedWin32ExitCode, c.win32ExitCode);

        // A stop that comes after the final report (before the process has
        // ended) must not turn the stopped service back into a stopping one.
        EXPECT_EQ(supervisor.control(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
        EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_STOPPED));
        EXPECT_EQ(host.stoppedReports(), 1);
    }
}

TEST(Supervisor, StatusReportsThatFailAreLoggedWithWhatWasReported) {
    // Catches what goes to the log itself, in contrast to the lines the scripted host collects
    // through logLine.
    test::LogCapture log;
    ScriptedHost host;
    host.reportsFail = true;
    host.script.endsAloneAfterWaits = 3;
    RunningSupervisor running(host, fast());
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    // The control succeeds although the report it causes fails, and the run still goes on to its
    // end. The 6 in the expected lines is ERROR_INVALID_HANDLE, which the host sets.
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_INTERROGATE), DWORD(NO_ERROR));
    running.finish();
    for (const char* line : {"reporting start pending to the service manager failed with error 6",
                             "reporting running to the service manager failed with error 6",
                             "SetServiceStatus 3 failed 6", "SetServiceStatus 10 failed 6"}) {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
}

TEST(Supervisor, StartPendingUntilTheChildExistsThenRunningWithTheStopControls) {
    ScriptedHost host;
    host.script.endsAloneAfterWaits = 0;
    DWORD stateDuringStart = 0;
    // Looks at the newest report from within startChild, the moment at which the child does not
    // exist yet.
    host.duringStart = [&] { stateDuringStart = host.last().dwCurrentState; };
    Supervisor supervisor(host, fast());
    supervisor.run();
    EXPECT_EQ(stateDuringStart, DWORD(SERVICE_START_PENDING));
    const std::vector<SERVICE_STATUS> reports = host.reports();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports[0].dwControlsAccepted, 0u) << "no controls while starting";
    EXPECT_GT(reports[0].dwWaitHint, 0u);
    EXPECT_EQ(reports[1].dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_EQ(reports[1].dwControlsAccepted,
              DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
    EXPECT_EQ(reports[0].dwServiceType, DWORD(SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS));
}

TEST(Supervisor, ChildThatCannotStartStopsWithOurCode) {
    ScriptedHost host;
    host.childStarts = false;
    Supervisor supervisor(host, fast());
    const RunOutcome outcome = supervisor.run();
    EXPECT_EQ(outcome.ending, Ending::ChildNotStarted);
    // Running is missing from the sequence: without a child the service goes from start pending
    // straight to stopped.
    EXPECT_THAT(host.states(), ElementsAre(SERVICE_START_PENDING, SERVICE_STOPPED));
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, kExitChildNotStarted);
    EXPECT_TRUE(outcome.failed());
}

TEST(Supervisor, StopControlsSendTheStopLineOnceAndEndCleanly) {
    for (DWORD control :
         {DWORD(SERVICE_CONTROL_STOP), DWORD(SERVICE_CONTROL_SHUTDOWN), DWORD(SERVICE_CONTROL_PRESHUTDOWN)}) {
        SCOPED_TRACE(control);
        ScriptedHost host;
        host.script.endsOnStopLine = false;  // it takes a moment to stop
        // Ten waits of 20 ms keep the child alive for about 200 ms, long enough for both requests
        // to arrive while it is still stopping.
        host.script.endsAloneAfterWaits = 10;
        RunningSupervisor running(host, fast());
        ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
        EXPECT_EQ(running.supervisor.control(control), DWORD(NO_ERROR));
        EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_STOP_PENDING));
        // The first stop-pending report depends on the control: a plain stop begins at checkpoint
        // 0, while shutdown and preshutdown have already advanced to 1.
        EXPECT_EQ(host.last().dwCheckPoint, control == SERVICE_CONTROL_STOP ? 0u : 1u);
        EXPECT_EQ(running.supervisor.control(control), DWORD(NO_ERROR)) << "a second request";
        EXPECT_EQ(host.child.stopLines, 1) << "the stop line goes once";
        const RunOutcome outcome = running.finish();
        EXPECT_TRUE(outcome.stopRequested);
        EXPECT_EQ(outcome.ending, Ending::ChildEnded);
        EXPECT_EQ(host.stoppedReports(), 1);
        EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
    }
}

// A stop, and a system shutdown of a service without a stop timeout: the
// service manager sees progress for as long as the application takes, so
// neither the stop nor the pre-shutdown wait gives it up early.
TEST(Supervisor, PendingStopAdvancesItsCheckpointWithAnHonestHint) {
    struct Case {
        DWORD control;
        DWORD stopTimeoutMs;
    };
    for (const Case c : {Case{SERVICE_CONTROL_STOP, 400}, Case{SERVICE_CONTROL_PRESHUTDOWN, 0}}) {
        SCOPED_TRACE(c.control);
        ScriptedHost host;
        host.script.endsOnStopLine = false;
        // With the 400 ms timeout the child does not end alone, so finish returns after the forced
        // end. Without a timeout it lasts 25 waits of 20 ms, about 500 ms, which is well past the
        // 200 ms sleep below, so the checkpoints are gathered while the stop is pending.
        host.script.endsAloneAfterWaits = c.stopTimeoutMs == 0 ? 25 : -1;
        RunningSupervisor running(host, fast(c.stopTimeoutMs));
        ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
        running.supervisor.control(c.control);
        // About ten progress intervals of 20 ms. The test asks for three checkpoints, which leaves
        // room for a slow machine.
        Sleep(200);
        std::vector<DWORD> checkpoints;
        for (const SERVICE_STATUS& s : host.reports()) {
            if (s.dwCurrentState == SERVICE_STOP_PENDING) {
                checkpoints.push_back(s.dwCheckPoint);
                EXPECT_GE(s.dwWaitHint, 2 * 20u) << "covers the time to the next checkpoint";
            }
        }
        ASSERT_GE(checkpoints.size(), 3u);
        for (size_t i = 1; i < checkpoints.size(); ++i) EXPECT_GT(checkpoints[i], checkpoints[i - 1]);
        const RunOutcome outcome = running.finish();
        if (c.stopTimeoutMs == 0) {
            EXPECT_EQ(outcome.ending, Ending::ChildEnded) << "the application ends in its own time";
            EXPECT_EQ(host.child.forcedEnds, 0);
            EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
        }
    }
}

TEST(Supervisor, ChildIgnoringTheStopLineIsEndedByForceAfterTheStopTimeout) {
    ScriptedHost host;
    host.script.endsOnStopLine = false;
    RunningSupervisor running(host, fast(200));
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    // Taken before the control is sent, so the measured time can't come out shorter than the wait
    // that the supervisor itself saw.
    const DWORD stopAt = GetTickCount();
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    const DWORD took = GetTickCount() - stopAt;
    EXPECT_EQ(outcome.ending, Ending::StopForced);
    EXPECT_EQ(host.child.forcedEnds, 1);
    EXPECT_GE(took, 200u) << "not before the timeout";
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(host.stoppedReports(), 1);
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, kExitStopForced);
}

TEST(Supervisor, WithoutAStopTimeoutTheStopWaitsForTheChild) {
    ScriptedHost host;
    host.script.endsOnStopLine = false;
    host.script.endsAloneAfterWaits = 30;  // ends by itself after about 600 ms
    RunningSupervisor running(host, fast(0));
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_EQ(host.child.forcedEnds, 0) << "never forced";
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
}

TEST(Supervisor, ChildEndingWithAnErrorAfterAStopStillReportsIt) {
    ScriptedHost host;
    // A requested stop does not turn the child's error into a success: the service stops with 143
    // as its specific code, just as it would without the stop.
    host.script.stopExitCode = 143;
    RunningSupervisor running(host, fast());
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_TRUE(outcome.stopRequested);
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, 143u);
}

TEST(Supervisor, StopBeforeTheStartMeansNoChild) {
    ScriptedHost host;
    Supervisor supervisor(host, fast());
    // Sent before run, so the supervisor has to remember the request. The run then returns by
    // itself, which is why this test needs no second thread.
    EXPECT_EQ(supervisor.control(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
    const RunOutcome outcome = supervisor.run();
    EXPECT_EQ(outcome.ending, Ending::StoppedBeforeStart);
    EXPECT_EQ(host.starts, 0) << "the child is never started";
    EXPECT_EQ(host.stoppedReports(), 1);
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
}

TEST(Supervisor, StopDuringTheChildsStartReachesTheNewChild) {
    ScriptedHost host;
    std::atomic<bool> inStart{false};
    host.duringStart = [&] {
        inStart = true;
        // The supervisor's lock is held during this sleep, so the stop blocks until the child is
        // in place. If the stop did not wait, it would find no child and send no stop line.
        Sleep(100);  // the stop arrives meanwhile and must wait for the child
    };
    RunningSupervisor running(host, fast());
    while (!inStart) Sleep(1);
    std::thread stopper([&] { running.supervisor.control(SERVICE_CONTROL_STOP); });
    // Joining here means that control has returned, so the next check shows that the stop line was
    // sent within that call and not at some later time.
    stopper.join();
    EXPECT_EQ(host.child.stopLines, 1) << "the stop found the child";
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_TRUE(outcome.stopRequested);
    EXPECT_EQ(host.stoppedReports(), 1);
}

TEST(Supervisor, FailedStopLineWriteStillCountsAsSent) {
    ScriptedHost host;
    host.script.stopLineWriteFails = true;
    host.script.endsAloneAfterWaits = 10;
    RunningSupervisor running(host, fast());
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    // The failed write is not tried again on a second stop, so the count stays at one. The run
    // ends because the script lets the child end alone after ten waits.
    running.supervisor.control(SERVICE_CONTROL_STOP);
    EXPECT_EQ(host.child.stopLines, 1);
    running.finish();
}

TEST(Supervisor, UnhandledControlsAreNotImplementedInterrogateReports) {
    ScriptedHost host;
    RunningSupervisor running(host, fast());
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    for (DWORD control : {DWORD(SERVICE_CONTROL_PAUSE), DWORD(SERVICE_CONTROL_CONTINUE),
                          DWORD(SERVICE_CONTROL_PARAMCHANGE), DWORD(SERVICE_CONTROL_POWEREVENT), DWORD(200)}) {
        EXPECT_EQ(running.supervisor.control(control), DWORD(ERROR_CALL_NOT_IMPLEMENTED)) << control;
    }
    // The count can be compared exactly because a service in the running state makes no reports by
    // itself. Interrogate adds a single one, which repeats the current state.
    const size_t before = host.reports().size();
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_INTERROGATE), DWORD(NO_ERROR));
    EXPECT_EQ(host.reports().size(), before + 1);
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    running.finish();
}

// ---- readiness: start-pending until the application is ready ----

SupervisionSettings waitingForReady(DWORD startTimeoutMs) {
    // Built on fast(), whose 20 ms progress interval is what the checks of the wait hint below
    // compare against.
    SupervisionSettings settings = fast();
    settings.waitForReady = true;
    settings.startTimeoutMs = startTimeoutMs;
    settings.readyPollMs = 5;
    return settings;
}

TEST(SupervisorReadiness, StartPendingWithAdvancingCheckpointUntilReadyThenRunning) {
    ScriptedHost host;
    // Set before the supervisor's thread starts, since a child that is ready from the beginning
    // would go to running at once.
    host.child.ready = false;
    RunningSupervisor running(host, waitingForReady(5000));
    Sleep(200);
    EXPECT_THAT(host.states(), ElementsAre(DWORD(SERVICE_START_PENDING))) << "not running before it is ready";
    std::vector<DWORD> checkpoints;
    for (const SERVICE_STATUS& s : host.reports()) {
        checkpoints.push_back(s.dwCheckPoint);
        EXPECT_GE(s.dwWaitHint, 2 * 20u) << "covers the time to the next checkpoint";
    }
    ASSERT_GE(checkpoints.size(), 4u);
    // Begins with the third report against the second. Nothing is asked of the step from the
    // first, which is made before the child exists, to the second.
    for (size_t i = 2; i < checkpoints.size(); ++i) EXPECT_GT(checkpoints[i], checkpoints[i - 1]);
    // Once the child exists, a hanging start can be stopped.
    EXPECT_EQ(host.last().dwControlsAccepted, DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));

    host.child.ready = true;
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    // Checkpoint and hint belong to pending states, so both must be back at zero once the service
    // runs.
    EXPECT_EQ(host.last().dwCheckPoint, 0u);
    EXPECT_EQ(host.last().dwWaitHint, 0u);
    EXPECT_EQ(host.last().dwControlsAccepted,
              DWORD(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    EXPECT_EQ(running.finish().ending, Ending::ChildEnded);
    EXPECT_EQ(host.child.forcedEnds, 0);
}

TEST(SupervisorReadiness, StartTimeoutEndsTheChildAndStopsWithOurCode) {
    ScriptedHost host;
    // The child neither gets ready nor ends alone, so the start timeout is the one thing that can
    // finish this run.
    host.child.ready = false;
    const DWORD begin = GetTickCount();
    RunningSupervisor running(host, waitingForReady(300));
    const RunOutcome outcome = running.finish();
    const DWORD took = GetTickCount() - begin;
    EXPECT_EQ(outcome.ending, Ending::StartTimedOut);
    EXPECT_EQ(host.child.forcedEnds, 1);
    EXPECT_GE(took, 300u) << "not before the timeout";
    EXPECT_LT(took, 3000u);
    // The forced end after the timeout goes from start pending straight to stopped, without a
    // stop-pending state, as no stop was requested.
    EXPECT_THAT(host.states(), ElementsAre(DWORD(SERVICE_START_PENDING), DWORD(SERVICE_STOPPED)));
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, kExitStartTimedOut);
}

TEST(SupervisorReadiness, ApplicationEndingDuringTheStartStopsWithItsOwnCodeNeverRunning) {
    for (DWORD code : {DWORD(0), DWORD(3)}) {
        ScriptedHost host;
        host.child.ready = false;
        // The child ends in its fourth wait, long before the 5000 ms start timeout. Even exit code
        // 0 must not make the service pass through running, since the application did not become
        // ready.
        host.script.endsAloneAfterWaits = 3;
        host.script.aloneExitCode = code;
        RunningSupervisor running(host, waitingForReady(5000));
        const RunOutcome outcome = running.finish();
        EXPECT_EQ(outcome.ending, Ending::ChildEnded) << code;
        EXPECT_EQ(outcome.childExitCode, code);
        EXPECT_THAT(host.states(), ElementsAre(DWORD(SERVICE_START_PENDING), DWORD(SERVICE_STOPPED))) << code;
        EXPECT_EQ(host.last().dwServiceSpecificExitCode, code);
    }
}

TEST(SupervisorReadiness, StopWhileWaitingForReadyStopsThroughTheStopLine) {
    ScriptedHost host;
    host.child.ready = false;
    RunningSupervisor running(host, waitingForReady(5000));
    Sleep(100);
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_EQ(host.child.stopLines, 1);
    // A stop during the start takes the usual way through the stop line and stop pending, and
    // running is left out of the sequence.
    EXPECT_THAT(host.states(),
                ElementsAre(DWORD(SERVICE_START_PENDING), DWORD(SERVICE_STOP_PENDING), DWORD(SERVICE_STOPPED)));
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
}

// ---- controls for the Java side ----

TEST(SupervisorControls, PauseAndContinueReachTheHandlerWhenAcceptedAndHandled) {
    ScriptedHost host;
    // Pause needs two things, the handler here and acceptPause below. The next test takes away one
    // of them at a time.
    host.child.handlers = {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE};
    SupervisionSettings settings = fast();
    settings.acceptPause = true;
    RunningSupervisor running(host, settings);
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    EXPECT_TRUE(host.last().dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE);
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_PAUSE), DWORD(NO_ERROR));
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_PAUSED));
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_CONTINUE), DWORD(NO_ERROR));
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_THAT(host.states(),
                ElementsAre(DWORD(SERVICE_START_PENDING), DWORD(SERVICE_RUNNING), DWORD(SERVICE_PAUSE_PENDING),
                            DWORD(SERVICE_PAUSED), DWORD(SERVICE_CONTINUE_PENDING), DWORD(SERVICE_RUNNING)));
    // A handler that does not answer leaves the service running.
    host.child.handlerAnswers = false;
    // With no answer the service must not stay in pause pending or paused. It is reported as
    // running again by the time control returns.
    running.supervisor.control(SERVICE_CONTROL_PAUSE);
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_THAT(host.child.forwarded, ElementsAre(DWORD(SERVICE_CONTROL_PAUSE), DWORD(SERVICE_CONTROL_CONTINUE),
                                                  DWORD(SERVICE_CONTROL_PAUSE)));
    running.supervisor.control(SERVICE_CONTROL_STOP);
    running.finish();
}

TEST(SupervisorControls, PauseIsRefusedWithoutTheSettingOrWithoutAHandler) {
    struct Case {
        bool acceptPause;
        std::set<DWORD> handlers;
    };
    for (const Case& c : {Case{false, {SERVICE_CONTROL_PAUSE}}, Case{true, {}}}) {
        ScriptedHost host;
        host.child.handlers = c.handlers;
        SupervisionSettings settings = fast();
        settings.acceptPause = c.acceptPause;
        RunningSupervisor running(host, settings);
        ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
        EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_PAUSE), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
        EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING));
        // The accepted controls follow the setting alone. In the second case pause is offered to
        // the service manager, yet the control is refused because the child has no handler for it.
        EXPECT_EQ(bool(host.last().dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE), c.acceptPause);
        EXPECT_TRUE(host.child.forwarded.empty());
        running.supervisor.control(SERVICE_CONTROL_STOP);
        running.finish();
    }
}

TEST(SupervisorControls, CustomCodesGoToTheirHandlersAndTheThreadDumpCodeIsOurs) {
    ScriptedHost host;
    host.child.handlers = {200};
    RunningSupervisor running(host, fast());
    ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
    EXPECT_EQ(running.supervisor.control(200), DWORD(NO_ERROR));
    EXPECT_EQ(running.supervisor.control(201), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
    // Works although the code is not among the handlers, and it does not show up in forwarded: the
    // supervisor takes it itself and asks the child for a dump.
    EXPECT_EQ(running.supervisor.control(kThreadDumpControl), DWORD(NO_ERROR));
    EXPECT_THAT(host.child.forwarded, ElementsAre(DWORD(200)));
    EXPECT_EQ(host.child.threadDumps, 1);
    running.supervisor.control(SERVICE_CONTROL_STOP);
    running.finish();
    // After the run no child is there to take it.
    EXPECT_EQ(running.supervisor.control(kThreadDumpControl), DWORD(ERROR_SERVICE_NOT_ACTIVE));
}

// The default window of 600000 ms is ten minutes, so within a test no restart drops out of the
// count unless a shorter window is given. A max of 0 means no restarts.
SupervisionSettings restarting(int max, DWORD delayMs = 10, DWORD windowMs = 600000) {
    SupervisionSettings settings = fast();
    settings.restart.max = max;
    settings.restart.delayMs = delayMs;
    settings.restart.windowMs = windowMs;
    return settings;
}

TEST(SupervisorRestart, FailingApplicationIsRestartedUntilItRuns) {
    ScriptedHost host;
    host.scriptForStart = [](int start) {
        ChildScript script;  // the third start keeps running until stopped
        if (start < 3) {
            script.endsAloneAfterWaits = 0;
            script.aloneExitCode = 3;
        }
        return script;
    };
    RunningSupervisor running(host, restarting(3));
    const DWORD start = GetTickCount();
    while (host.starts < 3 && GetTickCount() - start < 5000) Sleep(5);
    // Leaves time for a fourth start, which would be wrong, to show itself before the count is
    // checked.
    Sleep(100);
    EXPECT_EQ(host.starts, 3);
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING)) << "running all along";
    // The failures between the starts leave no trace in the states: to the service manager the
    // service has been running without a break.
    EXPECT_THAT(host.states(), ElementsAre(SERVICE_START_PENDING, SERVICE_RUNNING));
    ASSERT_EQ(host.restarts().size(), 2u);
    EXPECT_EQ(host.restarts()[0].exitCode, 3u);
    // Restarts are counted from 1, so the second entry carries 2. The number of starts is one
    // higher, as the first start is not a restart.
    EXPECT_EQ(host.restarts()[1].restart, 2);
    EXPECT_EQ(host.restarts()[1].max, 3);
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
    EXPECT_EQ(host.stoppedReports(), 1);
}

TEST(SupervisorRestart, AlwaysFailingApplicationIsRestartedMaxTimesThenTheServiceStopsWithItsCode) {
    ScriptedHost host;
    host.script.endsAloneAfterWaits = 0;
    host.script.aloneExitCode = 3;
    Supervisor supervisor(host, restarting(2));
    const RunOutcome outcome = supervisor.run();
    EXPECT_EQ(host.starts, 3) << "the first start and two restarts";
    EXPECT_EQ(host.restarts().size(), 2u);
    EXPECT_EQ(host.exhaustedWith, 3u);
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_EQ(host.stoppedReports(), 1);
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, 3u);
}

TEST(SupervisorRestart, RestartsOutsideTheWindowNoLongerCount) {
    ScriptedHost host;
    host.script.endsAloneAfterWaits = 3;  // about 60 ms per run
    host.script.aloneExitCode = 3;
    // One restart is allowed per 30 ms, while a run lasts about 60 ms. By the next failure the
    // earlier restart has left the window. If it still counted, the second failure would end the
    // service after two starts.
    Supervisor supervisor(host, restarting(1, 10, 30));
    // The application fails without end here, so another thread has to stop the service once the
    // fourth start is seen.
    std::thread stopper([&] {
        while (host.starts < 4) Sleep(5);
        supervisor.control(SERVICE_CONTROL_STOP);
    });
    supervisor.run();
    stopper.join();
    EXPECT_GE(host.starts, 4) << "one restart in 30 ms, again and again";
    // Still at its initial value, so the supervisor did not run out of restarts.
    EXPECT_EQ(host.exhaustedWith, 0u);
}

TEST(SupervisorRestart, NoRestartAfterACleanEndAStopOrWithoutAPolicy) {
    {
        ScriptedHost host;
        host.script.endsAloneAfterWaits = 0;  // exit 0
        Supervisor supervisor(host, restarting(3));
        const RunOutcome outcome = supervisor.run();
        EXPECT_EQ(host.starts, 1) << "restart on failure only, by default";
        EXPECT_FALSE(outcome.stopRequested) << "an unexpected end, told apart from a stop";
        EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
    }
    {
        ScriptedHost host;
        // The exit code is a failure that the policy would restart, so what holds the restart back
        // here is the requested stop.
        host.script.stopExitCode = 143;  // fails on its way out after a stop
        RunningSupervisor running(host, restarting(3));
        ASSERT_TRUE(host.waitForState(SERVICE_RUNNING));
        running.supervisor.control(SERVICE_CONTROL_STOP);
        const RunOutcome outcome = running.finish();
        EXPECT_EQ(host.starts, 1);
        EXPECT_TRUE(host.restarts().empty()) << "no restart is even announced";
        EXPECT_EQ(outcome.ending, Ending::ChildEnded);
        EXPECT_EQ(host.last().dwServiceSpecificExitCode, 143u) << "the stopped run's own exit code";
    }
    {
        ScriptedHost host;
        host.script.endsAloneAfterWaits = 0;
        host.script.aloneExitCode = 3;
        // The same failing child as in the restart tests, but with settings that leave the restart
        // policy at its defaults.
        Supervisor supervisor(host, fast());
        supervisor.run();
        EXPECT_EQ(host.starts, 1);
        EXPECT_TRUE(host.restarts().empty());
    }
}

// [service.restart] on = "always": an end with exit code 0 that no stop asked
// for is restarted too; a stopped run is not.
TEST(SupervisorRestart, AlwaysRestartsACleanEndThatNoStopAskedFor) {
    ScriptedHost host;
    host.scriptForStart = [](int start) {
        ChildScript script;
        if (start < 3) script.endsAloneAfterWaits = 0;  // ends with 0 by itself
        return script;
    };
    SupervisionSettings settings = restarting(3);
    settings.restart.always = true;
    RunningSupervisor running(host, settings);
    const DWORD start = GetTickCount();
    while (host.starts < 3 && GetTickCount() - start < 5000) Sleep(5);
    ASSERT_EQ(host.starts, 3);
    ASSERT_EQ(host.restarts().size(), 2u);
    EXPECT_EQ(host.restarts()[0].exitCode, 0u);
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(host.starts, 3) << "the stopped run is not restarted";
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    EXPECT_TRUE(outcome.stopRequested);
}

TEST(SupervisorRestart, StopDuringTheDelayStopsCleanlyWithoutAnotherStart) {
    ScriptedHost host;
    host.script.endsAloneAfterWaits = 0;
    host.script.aloneExitCode = 3;
    // A delay of a minute makes the result clear: a stop that waited for the delay to pass could
    // not stay under the two seconds allowed below.
    RunningSupervisor running(host, restarting(3, 60000));
    const DWORD start = GetTickCount();
    while (host.restarts().empty() && GetTickCount() - start < 5000) Sleep(5);
    ASSERT_EQ(host.restarts().size(), 1u);
    const DWORD stopAt = GetTickCount();
    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_LT(GetTickCount() - stopAt, 2000u) << "the delay does not hold the stop up";
    EXPECT_EQ(host.starts, 1);
    EXPECT_EQ(outcome.ending, Ending::StoppedInRestartDelay) << "told apart from the last child's end";
    EXPECT_EQ(outcome.childExitCode, 3u) << "the code that caused the restart";
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
    EXPECT_EQ(host.stoppedReports(), 1);
    EXPECT_EQ(host.waitingCalls(), (std::vector<bool>{true, false})) << "the marker is up only during the delay";
}

// ---- the watchdog ----

SupervisionSettings watched(int restarts, DWORD intervalMs = 50, DWORD timeoutMs = 300) {
    SupervisionSettings settings = restarting(restarts);
    settings.watchdog = {intervalMs, timeoutMs, timeoutMs};
    return settings;
}

// The condition is tested before the time, so one that already holds succeeds without a sleep. It
// is called from the test's thread while the supervisor runs, so it must read atomics or copies
// made under a lock.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(5);
    }
    return true;
}

HealthProof deadlocked() { return {HealthAnswer::Unwell, "deadlocked threads: deadlock-a, deadlock-b"}; }

TEST(SupervisorWatchdog, AnUnwellApplicationIsDumpedThenEndedWithOurCodeAndRestartedByThePolicy) {
    ScriptedHost host;
    host.child.health = [](int start) { return start == 1 ? deadlocked() : HealthProof{HealthAnswer::Healthy, ""}; };
    RunningSupervisor running(host, watched(3));
    ASSERT_TRUE(waitUntil([&] {
        // The second start alone is not enough, as starts rises before the new child is checked.
        // The last result must be healthy as well, which shows that the restarted child has been
        // asked.
        return host.starts == 2 && !host.healthResults().empty() && host.healthResults().back() == "healthy";
    })) << "the restarted application is watched too";
    EXPECT_EQ(host.child.noted(), (std::vector<std::string>{"dump", "end 5011"})) << "the dump comes first";
    EXPECT_EQ(host.watchdogEnds, 1);
    ASSERT_EQ(host.restarts().size(), 1u);
    EXPECT_EQ(host.restarts()[0].exitCode, kExitWatchdog);
    // At 50 ms apart several checks fail before the 300 ms are over, but the log gets a single
    // line for them.
    EXPECT_EQ(host.linesWith("the health check failed: deadlocked threads: deadlock-a, deadlock-b"), 1)
        << "once, however often it is refused";
    // The log gives whole seconds, so the 300 ms timeout appears as 0 s, and so does the 50 ms
    // interval in the line checked next.
    EXPECT_EQ(host.linesWith("the watchdog ends the application: no good health check for 0 s (the last: "
                             "deadlocked threads: deadlock-a, deadlock-b)"),
              1);
    EXPECT_EQ(host.linesWith("the watchdog checks the application's health every 0 s"), 2) << "each child";
    EXPECT_EQ(host.healthResults().front(), "deadlocked threads: deadlock-a, deadlock-b");
    EXPECT_EQ(host.last().dwCurrentState, DWORD(SERVICE_RUNNING)) << "running all along";
    EXPECT_LE(host.child.largestBudget, 300u) << "never more than the timeout";

    running.supervisor.control(SERVICE_CONTROL_STOP);
    const RunOutcome outcome = running.finish();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    // The flag speaks of the child that ended the run, not of the whole run: the first child was
    // ended by the watchdog, the second by the stop.
    EXPECT_FALSE(outcome.watchdogEnded) << "the last child was stopped";
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
}

TEST(SupervisorWatchdog, WithoutARestartTheServiceStopsWithTheWatchdogsCodeForTheRecoveryActions) {
    ScriptedHost host;
    // A default proof counts as no answer, which is logged in other words than an unwell one but
    // leads to the same end.
    host.child.health = [](int) { return HealthProof{}; };  // never answered
    host.child.checkTakesMs = 20;
    Supervisor supervisor(host, watched(0));
    const RunOutcome outcome = supervisor.run();
    EXPECT_EQ(outcome.ending, Ending::ChildEnded);
    // The ending is ChildEnded here as well, so this flag is what tells the watchdog's act from an
    // application that ended by itself.
    EXPECT_TRUE(outcome.watchdogEnded);
    EXPECT_FALSE(outcome.stopRequested);
    EXPECT_EQ(outcome.childExitCode, kExitWatchdog);
    EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(host.last().dwServiceSpecificExitCode, 5011u);
    EXPECT_EQ(host.linesWith("the health check was not answered in time"), 1);
    EXPECT_EQ(host.linesWith("(the last: no answer to the health check)"), 1);
    EXPECT_EQ(host.stoppedReports(), 1);
}

TEST(SupervisorWatchdog, AHealthyApplicationIsAskedOnceReadyAndNeverEnded) {
    ScriptedHost host;
    host.child.ready = false;
    RunningSupervisor running(host, watched(3, 10, 40));
    // Five times the 40 ms timeout. The time before the application is ready must not count as
    // time without a good check, or the child would be ended here.
    Sleep(200);
    EXPECT_EQ(host.child.healthChecks, 0) << "not before the application is ready";
    host.child.ready = true;
    // Sixty checks at 10 ms are about 600 ms, some fifteen timeouts, so a watchdog that failed to
    // note the good answers would have ended the child by then.
    ASSERT_TRUE(waitUntil([&] { return host.child.healthChecks >= 60; })) << "about every 10 ms";
    EXPECT_EQ(host.child.forcedEnds, 0);
    EXPECT_EQ(host.starts, 1);
    for (const std::string& result : host.healthResults()) EXPECT_EQ(result, "healthy");
    EXPECT_LE(host.child.largestBudget, 40u);
    EXPECT_EQ(host.lines().size(), 1u) << "only how it is watched";
    running.supervisor.control(SERVICE_CONTROL_STOP);
    EXPECT_EQ(running.finish().ending, Ending::ChildEnded);
}

TEST(SupervisorWatchdog, AJavaSideWithoutTheChannelOrTheCheckIsNeverEndedAndToldOnce) {
    struct Case {
        const char* what;
        bool channel;
        const char* line;
        int checks;
    };
    // The last field is the number of checks expected. Without the channel none is made, and with
    // it a single one is enough to learn that the verb is unknown, after which the watchdog stops
    // asking.
    for (const Case& c : {Case{"no channel", false, "cannot run without the control channel", 0},
                          Case{"no health verb", true, "has no health check (unknown verb health", 1}}) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        host.child.channel = c.channel;
        host.child.health = [](int) { return HealthProof{HealthAnswer::NotKnown, "unknown verb health"}; };
        RunningSupervisor running(host, watched(3, 20, 100));
        Sleep(800);  // eight timeouts
        EXPECT_EQ(host.linesWith(c.line), 1);
        EXPECT_EQ(host.child.healthChecks, c.checks);
        EXPECT_EQ(host.child.forcedEnds, 0);
        EXPECT_TRUE(host.healthResults().empty()) << "no health to show";
        running.supervisor.control(SERVICE_CONTROL_STOP);
        const RunOutcome outcome = running.finish();
        EXPECT_EQ(host.starts, 1);
        EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
    }
}

// A paused application is not judged: its health method may well say no
// while it is paused. Once it runs again it has the whole timeout.
TEST(SupervisorWatchdog, APausedApplicationIsNotEndedAndIsWatchedAgainAfterTheContinue) {
    ScriptedHost host;
    host.child.handlers = {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE};
    // Declared before the supervisor, because the health function refers to it until the run is
    // over.
    std::atomic<bool> unwell{false};
    host.child.health = [&](int) { return unwell ? deadlocked() : HealthProof{HealthAnswer::Healthy, ""}; };
    SupervisionSettings settings = watched(3);
    settings.acceptPause = true;
    RunningSupervisor running(host, settings);
    ASSERT_TRUE(waitUntil([&] { return host.child.healthChecks >= 2; }));
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_PAUSE), DWORD(NO_ERROR));
    ASSERT_EQ(host.last().dwCurrentState, DWORD(SERVICE_PAUSED));
    // Changed after the pause is reported, so the watchdog has no reason to act before it. From
    // here on a check would come back unwell.
    unwell = true;
    Sleep(200);  // a check under way at the pause may come back
    const int checksWhilePaused = host.child.healthChecks;
    Sleep(1000);  // three timeouts
    EXPECT_EQ(host.child.healthChecks, checksWhilePaused) << "not asked while paused";
    EXPECT_EQ(host.child.forcedEnds, 0);
    EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_CONTINUE), DWORD(NO_ERROR));
    const DWORD continued = GetTickCount();
    ASSERT_TRUE(waitUntil([&] { return host.child.forcedEnds == 1; })) << "watched again";
    // The timeout is 300 ms, but the clock above was read after control returned, when the new
    // period had already begun. The 50 ms of slack cover that gap.
    EXPECT_GE(GetTickCount() - continued, 250u) << "with the whole timeout";
    // The forced end is counted before the supervisor sees the child's exit
    // and announces the restart.
    ASSERT_TRUE(waitUntil([&] { return !host.restarts().empty(); }));
    EXPECT_EQ(host.restarts().at(0).exitCode, kExitWatchdog);
    running.supervisor.control(SERVICE_CONTROL_STOP);
    running.finish();
}

// The stop path owns the child once a stop is requested: a check that hangs
// or a dump under way holds it up no more than the child takes to stop, and
// the watchdog no longer ends it.
TEST(SupervisorWatchdog, AStopDuringACheckOrTheDumpStopsPromptlyAndTheWatchdogStandsBack) {
    for (const bool duringDump : {false, true}) {
        SCOPED_TRACE(duringDump ? "during the dump" : "during a check");
        ScriptedHost host;
        // The answer is unwell in both cases, so the watchdog has cause to end the child, and the
        // requested stop is what holds it back.
        host.child.health = [](int) { return deadlocked(); };
        if (duringDump) {
            host.child.dumpTakesMs = 400;
        } else {
            host.child.checkTakesMs = 60000;  // a check that hangs
        }
        RunningSupervisor running(host, watched(3));
        // Waits until the check or the dump has really begun. A stop sent earlier would pass the
        // test without touching the case in question.
        ASSERT_TRUE(waitUntil(
            [&] { return duringDump ? !host.child.noted().empty() : host.child.checksUnderWay.load() == 1; }));
        const DWORD stopAt = GetTickCount();
        EXPECT_EQ(running.supervisor.control(SERVICE_CONTROL_STOP), DWORD(NO_ERROR));
        const RunOutcome outcome = running.finish();
        // A hanging check returns when the child ends, but a dump runs its 400 ms to the end, so
        // that case is given more time.
        EXPECT_LT(GetTickCount() - stopAt, duringDump ? 1500u : 1000u);
        EXPECT_TRUE(outcome.stopRequested);
        EXPECT_FALSE(outcome.watchdogEnded);
        EXPECT_EQ(host.child.forcedEnds, 0);
        EXPECT_EQ(host.watchdogEnds, 0);
        EXPECT_EQ(host.child.stopLines, 1);
        EXPECT_EQ(host.last().dwWin32ExitCode, DWORD(NO_ERROR));
        EXPECT_EQ(host.starts, 1);
    }
}

TEST(Supervisor, ExitCodesForEachEnding) {
    struct Case {
        Ending ending;
        DWORD child;
        DWORD win32;
        DWORD specific;
    };
    const Case cases[] = {
        {Ending::StoppedBeforeStart, 0, NO_ERROR, 0},
        {Ending::StoppedInRestartDelay, 3, NO_ERROR, 0},
        {Ending::ChildEnded, 0, NO_ERROR, 0},
        {Ending::ChildEnded, 1, ERROR_SERVICE_SPECIFIC_ERROR, 1},
        {Ending::ChildNotStarted, 0, ERROR_SERVICE_SPECIFIC_ERROR, kExitChildNotStarted},
        {Ending::StopForced, 0, ERROR_SERVICE_SPECIFIC_ERROR, kExitStopForced},
    };
    for (const Case& c : cases) {
        // Both start at 99, which none of the cases expects, so a code that exitCodesFor failed to
        // set would be noticed even where 0 is expected.
        DWORD win32 = 99, specific = 99;
        // Called directly, without a supervisor. The child's code counts for ChildEnded, where 1
        // is passed on as the specific code, while a stop in the restart delay gives 0 although
        // the last child ended with 3.
        exitCodesFor(c.ending, c.child, win32, specific);
        EXPECT_EQ(win32, c.win32) << int(c.ending);
        EXPECT_EQ(specific, c.specific) << int(c.ending);
    }
}

}  // namespace
}  // namespace runko::service
