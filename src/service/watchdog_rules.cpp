/*
 * Decides when a health check is due, how long it may take and when the application has run out of
 * time, all from tick counts passed in by the caller. A run starts out waiting; arm() starts the
 * timeout and the checks, and an answer that the check is not known switches the rules off for
 * good. While watching, the caller alternates untilNextStep(), checkStarted() and record(), and
 * asks expired() whether to end the child. Differences between ticks are unsigned, so they stay
 * right when the counter wraps.
 */
#include "service/watchdog_rules.h"

namespace runko::service {
namespace {

constexpr const char* kHealthy = "healthy";
constexpr const char* kNoAnswer = "no answer to the health check";

std::string seconds(uint32_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

WatchdogRules::WatchdogRules(WatchdogSettings settings, uint32_t childStarted)
    : settings_(settings), started_(childStarted), lastLogged_(kHealthy) {}

std::string WatchdogRules::waitingLine(uint32_t now) {
    // The longer of the two times counts: a timeout of 5000 with a channel wait of 10000 gives the
    // line after 10000 ms.
    const uint32_t wait = settings_.timeoutMs > settings_.channelWaitMs ? settings_.timeoutMs : settings_.channelWaitMs;
    if (state_ != State::Waiting || toldNoChannel_ || now - started_ < wait) return "";
    toldNoChannel_ = true;
    return "the watchdog cannot run without the control channel to the Java side, which has not connected (a "
           "runko-runtime.jar without it?); the application is not watched, and not ended for it";
}

std::string WatchdogRules::arm(uint32_t now) {
    state_ = State::Watching;
    lastGood_ = now;
    checked_ = false;
    return "the watchdog checks the application's health every " + seconds(settings_.intervalMs) +
           " and ends it after " + seconds(settings_.timeoutMs) + " without a good check";
}

bool WatchdogRules::holdWhilePaused(bool paused, uint32_t now) {
    // The first call after a pause still finds held_ set, so the timeout restarts at the resume
    // and the next check is due at once.
    if (paused || held_) {
        lastGood_ = now;
        checked_ = false;
    }
    held_ = paused;
    return held_;
}

uint32_t WatchdogRules::untilNextStep(uint32_t now) const {
    switch (state_) {
        case State::Waiting:
            return kWaitingLookMs;
        case State::Off:
            return settings_.intervalMs;
        case State::Watching:
            break;
    }
    if (held_) return kWaitingLookMs;
    if (!checked_) return 0;
    // The interval runs from the start of the last check, not its end. With an interval of 10000
    // and a timeout of 30000, a check 2000 ms ago and a good one 27000 ms ago give min(8000, 3000)
    // = 3000, so expiry is not slept through.
    const uint32_t sinceCheck = now - lastCheck_;
    const uint32_t toCheck = sinceCheck >= settings_.intervalMs ? 0 : settings_.intervalMs - sinceCheck;
    const uint32_t toExpiry = budgetMs(now);
    return toCheck < toExpiry ? toCheck : toExpiry;
}

uint32_t WatchdogRules::budgetMs(uint32_t now) const {
    const uint32_t sinceGood = now - lastGood_;
    // Stops at 0, as the unsigned subtraction would otherwise turn an overrun into a huge budget.
    return sinceGood >= settings_.timeoutMs ? 0 : settings_.timeoutMs - sinceGood;
}

void WatchdogRules::checkStarted(uint32_t now) {
    checked_ = true;
    lastCheck_ = now;
}

std::string WatchdogRules::record(const HealthProof& proof, uint32_t now) {
    const std::string text = statusText(proof);
    switch (proof.answer) {
        case HealthAnswer::NotKnown:
            state_ = State::Off;
            return "the Java side has no health check (" + proof.text +
                   "; an older runko-runtime.jar?); the watchdog does not run";
        case HealthAnswer::Healthy:
            lastGood_ = now;
            break;
        case HealthAnswer::Unwell:
        case HealthAnswer::NoAnswer:
            lastFailure_ = text;
            break;
    }
    // lastLogged_ starts as healthy, so a good first check logs nothing, and a failure repeated
    // with the same reason is logged once.
    if (text == lastLogged_) return "";
    lastLogged_ = text;
    if (proof.answer == HealthAnswer::Healthy) return "the application is healthy again";
    if (proof.answer == HealthAnswer::NoAnswer) return "the health check was not answered in time";
    return "the health check failed: " + proof.text;
}

// Before arm(), lastGood_ holds no real tick, so the state must be tested too.
bool WatchdogRules::expired(uint32_t now) const { return state_ == State::Watching && !held_ && budgetMs(now) == 0; }

std::string WatchdogRules::expiryLine() const {
    const std::string last = lastFailure_.empty() ? std::string(kNoAnswer) : lastFailure_;
    return "the watchdog ends the application: no good health check for " + seconds(settings_.timeoutMs) +
           " (the last: " + last + "); a thread dump first";
}

std::string WatchdogRules::statusText(const HealthProof& proof) const {
    switch (proof.answer) {
        case HealthAnswer::Healthy:
            return kHealthy;
        case HealthAnswer::NoAnswer:
            return kNoAnswer;
        case HealthAnswer::Unwell:
        case HealthAnswer::NotKnown:
            break;
    }
    return proof.text.empty() ? std::string("unwell") : proof.text;
}

}  // namespace runko::service
