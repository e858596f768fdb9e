// The watchdog's decisions for one run of the application ([service.watchdog]):
// when to ask the Java side for a health check, how long the check may take,
// when the application has gone too long without a good one, and what the
// service log says about it. Pure: the time comes in as a millisecond tick
// count (it may wrap), the answers as the supervision received them; the
// supervisor asks and acts.
#pragma once

#include <cstdint>
#include <string>

namespace runko::service {

struct WatchdogSettings {
    uint32_t intervalMs = 0;         // between two checks; 0: no watchdog
    uint32_t timeoutMs = 0;          // without a good check, the application is ended
    uint32_t channelWaitMs = 10000;  // the shortest wait for the Java side's channel before it is missed
    bool enabled() const { return intervalMs != 0 && timeoutMs > intervalMs; }
};

// What one health check came back with.
enum class HealthAnswer {
    Healthy,   // "ok": the Java side's checks passed
    Unwell,    // "refused <reason>": a check failed (deadlocked threads, the URL answered 500, ...)
    NoAnswer,  // nothing within the check's time, or the channel went away
    NotKnown,  // "refused unknown verb": a runtime without the health check
};

struct HealthProof {
    HealthAnswer answer = HealthAnswer::NoAnswer;
    std::string text;  // Healthy: the Java side's line; Unwell and NotKnown: the reason
};

// Until the channel to the Java side is connected (and the application is
// ready) the watchdog waits; a Java side that never connects (an older
// runtime jar, no runtime jar) is told once and never ended for it.
class WatchdogRules {
public:
    WatchdogRules(WatchdogSettings settings, uint32_t childStarted);

    bool watching() const { return state_ == State::Watching; }
    // False once the Java side turned out to have no health check.
    bool running() const { return state_ != State::Off; }

    // Waiting: the line that says once that the watchdog cannot run without
    // the channel, when it has waited a timeout for it (at least
    // channelWaitMs, as a JVM under load may take a while to connect); else "".
    std::string waitingLine(uint32_t now);
    // The channel is there and the application ready: the timeout runs from
    // now. Returns the line that says how the application is watched.
    std::string arm(uint32_t now);

    // A paused service's application is not asked (its handler may well
    // have stopped serving), and its timeout starts afresh once it runs
    // again. True while it is held.
    bool holdWhilePaused(bool paused, uint32_t now);

    // How long to wait before the next step: a check, or another look at
    // the channel (or at the pause).
    uint32_t untilNextStep(uint32_t now) const;
    // The time a check started now may take: what is left of the timeout.
    uint32_t budgetMs(uint32_t now) const;
    void checkStarted(uint32_t now);
    // Records the answer; returns the line for the service log when the
    // health changed (a first failure, a new reason, healthy again), else "".
    std::string record(const HealthProof& proof, uint32_t now);
    // No good check for the timeout.
    bool expired(uint32_t now) const;
    // Why the application is ended, for the service log.
    std::string expiryLine() const;

    // What /status shows for an answer: "healthy", or why not.
    std::string statusText(const HealthProof& proof) const;

    // How often the wait for the channel and readiness looks again.
    static constexpr uint32_t kWaitingLookMs = 250;

private:
    enum class State { Waiting, Watching, Off };

    WatchdogSettings settings_;
    State state_ = State::Waiting;
    uint32_t started_;       // the child's start
    uint32_t lastGood_ = 0;  // the last good check, or the arming
    uint32_t lastCheck_ = 0;
    bool checked_ = false;  // a check was started since the arming
    bool held_ = false;     // the service is paused
    bool toldNoChannel_ = false;
    std::string lastLogged_;   // the status text last written to the service log ("healthy" at the start)
    std::string lastFailure_;  // the last bad answer's status text
};

}  // namespace runko::service
