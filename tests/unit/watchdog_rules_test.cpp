// The watchdog's decisions on a clock the test turns: when it asks, how long
// a check may take, when the application has gone too long without a good
// check, and which lines the service log gets (changes only, once for a
// missing channel).
#include "service/watchdog_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace runko::service {
namespace {

// Both times are in milliseconds: a check every 2000, expiry after 6000 without a good one. The
// third setting keeps its default here; the test without a channel shows its effect.
constexpr WatchdogSettings kTwoAndSix{2000, 6000};

HealthProof healthy() { return {HealthAnswer::Healthy, "no deadlocked threads"}; }
HealthProof unwell(const char* reason) { return {HealthAnswer::Unwell, reason}; }

// Asks at `now` and records the answer; the line the service log gets.
std::string checkAt(WatchdogRules& rules, uint32_t now, const HealthProof& proof) {
    // EXPECT_EQ does not stop the test, so a check that is not due is reported and still recorded.
    // The start and the answer share one tick, so a check made through this helper takes no time
    // on the test's clock.
    EXPECT_EQ(rules.untilNextStep(now), 0u) << "a check is due at " << now;
    rules.checkStarted(now);
    return rules.record(proof, now);
}

TEST(WatchdogRules, OffUnlessBothTimesAreSetAndTheTimeoutIsLonger) {
    EXPECT_FALSE(WatchdogSettings{}.enabled());
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_FALSE((WatchdogSettings{2000, 0}.enabled()));
    // Equal times do not count as enabled: the timeout must be strictly longer than the interval.
    EXPECT_FALSE((WatchdogSettings{2000, 2000}.enabled()));
    EXPECT_TRUE(kTwoAndSix.enabled());
}

TEST(WatchdogRules, WithoutTheChannelItSaysOnceAfterATimeoutThatItCannotRunAndNeverExpires) {
    WatchdogRules rules(kTwoAndSix, 1000);
    EXPECT_FALSE(rules.watching());
    EXPECT_EQ(rules.untilNextStep(1000), WatchdogRules::kWaitingLookMs) << "it looks for the channel again";
    // The wait counts from the construction at 1000, so 10999 is 9999 ms in and 11000 is exactly
    // 10 s. The 6 s timeout is shorter than that floor and does not bring the line forward.
    EXPECT_EQ(rules.waitingLine(10999), "") << "at least 10 s for a JVM that starts slowly";
    const std::string line = rules.waitingLine(11000);
    EXPECT_NE(line.find("cannot run without the control channel"), std::string::npos) << line;
    EXPECT_NE(line.find("not ended for it"), std::string::npos) << line;
    // Starts at the tick that has just produced the line, so even a repeated call at the same time
    // must stay silent.
    for (uint32_t now = 11000; now < 600000; now += 1000) {
        EXPECT_EQ(rules.waitingLine(now), "") << now;
        EXPECT_FALSE(rules.expired(now)) << now;
    }
    // A timeout longer than that is waited for whole.
    WatchdogRules patient({2000, 30000, 10000}, 0);
    // Here the 30000 timeout exceeds the 10000 in the third setting, and the longer of the two
    // decides when the line comes.
    EXPECT_EQ(patient.waitingLine(29999), "");
    EXPECT_NE(patient.waitingLine(30000), "");
    // A channel that connects late is watched from then on.
    EXPECT_NE(rules.arm(600000).find("every 2 s and ends it after 6 s"), std::string::npos);
    EXPECT_TRUE(rules.watching());
    EXPECT_EQ(rules.waitingLine(700000), "");
}

TEST(WatchdogRules, AHealthyApplicationIsAskedEveryIntervalAndNeverExpiresOver200Intervals) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(500);
    EXPECT_EQ(rules.budgetMs(500), 6000u) << "the first check at once, with the whole timeout";
    uint32_t now = 500;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(checkAt(rules, now, healthy()), "") << "nothing to say while healthy";
        EXPECT_EQ(rules.untilNextStep(now + 300), 1700u);
        // Each good check must move the expiry on. Counted from arm(500) alone it would fall at
        // 6500, and the fourth round, which looks at 8499, would fail.
        EXPECT_FALSE(rules.expired(now + 1999));
        now += 2000;
    }
    EXPECT_EQ(rules.statusText(healthy()), "healthy");
}

TEST(WatchdogRules, RefusalsAreLoggedWhenTheyChangeAndExpireATimeoutAfterTheLastGoodCheck) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(0);
    EXPECT_EQ(checkAt(rules, 0, healthy()), "");
    EXPECT_EQ(checkAt(rules, 2000, unwell("deadlocked threads: deadlock-a, deadlock-b")),
              "the health check failed: deadlocked threads: deadlock-a, deadlock-b");
    // The check starts 500 ms late, and the next one is counted from this start: due at 6500, not
    // 6000.
    EXPECT_EQ(checkAt(rules, 4500, unwell("deadlocked threads: deadlock-a, deadlock-b")), "") << "said once";
    EXPECT_EQ(rules.budgetMs(4500), 1500u) << "what is left of the timeout";
    // The smaller of two waits is returned: 1500 ms to the check due at 6500, 1000 ms to the
    // expiry at 6000.
    EXPECT_EQ(rules.untilNextStep(5000), 1000u) << "the expiry comes before the next check";
    EXPECT_FALSE(rules.expired(5999));
    EXPECT_TRUE(rules.expired(6000));
    EXPECT_EQ(rules.budgetMs(6000), 0u);
    EXPECT_EQ(rules.untilNextStep(6000), 0u);
    const std::string why = rules.expiryLine();
    EXPECT_NE(why.find("no good health check for 6 s"), std::string::npos) << why;
    EXPECT_NE(why.find("the last: deadlocked threads: deadlock-a, deadlock-b"), std::string::npos) << why;
}

TEST(WatchdogRules, AnApplicationThatRecoversInTimeIsWatchedAfreshAndANewReasonIsSaid) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(0);
    EXPECT_EQ(checkAt(rules, 0, unwell("http://localhost:8080/health answered 500")),
              "the health check failed: http://localhost:8080/health answered 500");
    // Still failing, but the reason differs from the last one, so a second line is due.
    EXPECT_EQ(checkAt(rules, 2000, unwell("http://localhost:8080/health did not answer")),
              "the health check failed: http://localhost:8080/health did not answer");
    // This comes before the expiry at 6000, which counts from arm(0) as no check was good yet. It
    // moves the expiry to 10000, hence 4000 ms left at 6000 below.
    EXPECT_EQ(checkAt(rules, 4000, healthy()), "the application is healthy again");
    EXPECT_FALSE(rules.expired(9999));
    EXPECT_EQ(rules.budgetMs(6000), 4000u);
    // A default HealthProof stands for a check without an answer. The log line and the status text
    // word it differently, and the expiry line uses the status wording.
    EXPECT_EQ(checkAt(rules, 6000, HealthProof{}), "the health check was not answered in time");
    EXPECT_EQ(rules.statusText(HealthProof{}), "no answer to the health check");
    EXPECT_TRUE(rules.expired(10000));
    EXPECT_NE(rules.expiryLine().find("the last: no answer to the health check"), std::string::npos);
}

TEST(WatchdogRules, ACheckThatNeverComesBackExpiresWithNoAnswerAsItsReason) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(0);
    rules.checkStarted(0);  // and it hangs: the caller's wait ends with the budget
    // No record() follows the start, yet the next step is due once the interval has passed at
    // 2000, so a hanging check does not stretch the wait.
    EXPECT_EQ(rules.untilNextStep(2500), 0u) << "overdue";
    EXPECT_TRUE(rules.expired(6000));
    EXPECT_NE(rules.expiryLine().find("the last: no answer to the health check"), std::string::npos);
}

TEST(WatchdogRules, ARuntimeWithoutTheHealthCheckEndsTheWatchdogNotTheApplication) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(0);
    rules.checkStarted(0);
    const std::string line = rules.record({HealthAnswer::NotKnown, "unknown verb health"}, 10);
    EXPECT_NE(line.find("has no health check (unknown verb health; an older runko-runtime.jar?)"), std::string::npos)
        << line;
    // Once it has stopped running, the timeout no longer counts: 60000 is ten times its length and
    // still no expiry.
    EXPECT_FALSE(rules.running());
    EXPECT_FALSE(rules.expired(60000));
}

TEST(WatchdogRules, APausedServiceIsNotAskedAndItsTimeoutStartsAfreshWhenItRunsAgain) {
    WatchdogRules rules(kTwoAndSix, 0);
    rules.arm(0);
    EXPECT_EQ(checkAt(rules, 0, healthy()), "");
    EXPECT_FALSE(rules.holdWhilePaused(false, 1000)) << "running: nothing held";
    // 5000 is the 6000 timeout less the 1000 since the good check at 0, so a call while running
    // must not restart the timeout.
    EXPECT_EQ(rules.budgetMs(1000), 5000u) << "and nothing changed";
    for (uint32_t now = 2000; now < 120000; now += 250) {
        EXPECT_TRUE(rules.holdWhilePaused(true, now));
        EXPECT_FALSE(rules.expired(now)) << now;
        EXPECT_EQ(rules.untilNextStep(now), WatchdogRules::kWaitingLookMs);
    }
    // The first call after the pause returns false like any call while running, but it also
    // restarts the timing: a check is due now and the expiry moves to 126000, though the last good
    // check was at 0.
    EXPECT_FALSE(rules.holdWhilePaused(false, 120000)) << "continued";
    EXPECT_EQ(rules.untilNextStep(120000), 0u) << "asked at once";
    EXPECT_EQ(rules.budgetMs(120000), 6000u) << "with the whole timeout";
    EXPECT_EQ(checkAt(rules, 120000, unwell("x")), "the health check failed: x");
    EXPECT_FALSE(rules.expired(125999));
    EXPECT_TRUE(rules.expired(126000));
}

TEST(WatchdogRules, TheTickCounterMayWrap) {
    // 0xFFFFF000 is 4096 ms before the counter returns to 0, so start + 5999 is 1903 and start +
    // 6000 is 1904. Elapsed time has to come from unsigned subtraction; comparing the ticks
    // directly would put the expiry before the start.
    const uint32_t start = 0xFFFFF000u;  // about 4 s before the wrap
    WatchdogRules rules(kTwoAndSix, start);
    rules.arm(start);
    EXPECT_EQ(checkAt(rules, start, healthy()), "");
    EXPECT_EQ(checkAt(rules, start + 2000, unwell("x")), "the health check failed: x");
    EXPECT_EQ(rules.untilNextStep(start + 3000), 1000u);
    EXPECT_FALSE(rules.expired(start + 5999));
    EXPECT_TRUE(rules.expired(start + 6000));
}

}  // namespace
}  // namespace runko::service
