// The stored forms both runko-pack and the launcher read: one parser each,
// one set of bounds.
#include "service_forms.h"

#include <gtest/gtest.h>

using namespace runko::format;

// One stored text yields three answers that must agree: the kind, the name handed to the service
// manager, and whether a password goes with the account.
TEST(ServiceForms, AccountsAreClassifiedAndNamedAsTheServiceManagerTakesThem) {
    struct Case {
        const char* stored;
        AccountKind kind;
        const char* name;  // for a service called Orders
    };
    // The built-in words match without case, and a virtual account takes its name from the
    // service. A dollar sign makes a managed account only at the end of the account part and only
    // in a domain: CORP\orders$ and orders$@corp.example qualify, while CORP\or$ders and .\backup$
    // are plain users.
    const Case cases[] = {
        {"", AccountKind::LocalSystem, ""},
        {"localsystem", AccountKind::LocalSystem, ""},
        {"LocalService", AccountKind::LocalService, "NT AUTHORITY\\LocalService"},
        {"NetworkService", AccountKind::NetworkService, "NT AUTHORITY\\NetworkService"},
        {"virtual", AccountKind::Virtual, "NT SERVICE\\Orders"},
        {"Virtual", AccountKind::Virtual, "NT SERVICE\\Orders"},
        {"NT SERVICE\\Orders", AccountKind::Virtual, "NT SERVICE\\Orders"},
        {".\\virtual", AccountKind::User, ".\\virtual"},  // a local user named virtual
        {"CORP\\orders$", AccountKind::Managed, "CORP\\orders$"},
        {"orders$@corp.example", AccountKind::Managed, "orders$@corp.example"},
        {"CORP\\or$ders", AccountKind::User, "CORP\\or$ders"},
        {".\\backup$", AccountKind::User, ".\\backup$"},  // a hidden local user has a password
        {"CORP\\orders", AccountKind::User, "CORP\\orders"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accountKind(c.stored), c.kind) << c.stored;
        EXPECT_EQ(accountName(c.stored, "Orders"), c.name) << c.stored;
        EXPECT_EQ(accountHasPassword(c.kind), c.kind == AccountKind::User) << c.stored;
    }
    // The service is read out of the written-out form, whose prefix is matched without case. The
    // bare word virtual names no service, so the result is empty.
    EXPECT_EQ(virtualAccountService("nt service\\Orders"), "Orders");
    EXPECT_EQ(virtualAccountService("virtual"), "");
}

// Parsing appends steps as it goes, so the list may hold entries even when the result is not Ok.
// Callers have to look at the result before using the steps.
TEST(ServiceForms, RecoveryStepsHaveOneFormAndOneSetOfBounds) {
    struct Case {
        const char* stored;
        RecoveryParse result;
        size_t steps;
    };
    // Three steps are accepted, a fourth is not. A delay of 2147483 passes and one second more is
    // DelayTooLong, with the step still in the list. A delay too large to read as a number is
    // NotTheForm instead. The trailing semicolon in "restart/5;" fails after the first step was
    // stored, hence the count of 1.
    const Case cases[] = {
        {"", RecoveryParse::Ok, 0},
        {"restart/60;reboot/600;none/0", RecoveryParse::Ok, 3},
        {"restart/2147483", RecoveryParse::Ok, 1},
        {"restart/2147484", RecoveryParse::DelayTooLong, 1},
        {"none/0;none/0;none/0;none/0", RecoveryParse::TooManySteps, 4},
        {"restart", RecoveryParse::NotTheForm, 0},
        {"restart/", RecoveryParse::NotTheForm, 0},
        {"restart/-1", RecoveryParse::NotTheForm, 0},
        {"Restart/5", RecoveryParse::NotTheForm, 0},
        {"restart/5;", RecoveryParse::NotTheForm, 1},
        {";restart/5", RecoveryParse::NotTheForm, 0},
        {"restart/99999999999999999999", RecoveryParse::NotTheForm, 0},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so that the count comes from this parse alone.
        std::vector<RecoveryStep> steps;
        EXPECT_EQ(parseRecoverySteps(c.stored, steps), c.result) << c.stored;
        EXPECT_EQ(steps.size(), c.steps) << c.stored;
    }
    // Steps keep their stored order, and writing one back gives the text it was read from.
    std::vector<RecoveryStep> steps;
    ASSERT_EQ(parseRecoverySteps("reboot/600;none/0", steps), RecoveryParse::Ok);
    EXPECT_EQ(steps[0].kind, RecoveryKind::Reboot);
    EXPECT_EQ(steps[0].delaySeconds, 600);
    EXPECT_EQ(recoveryStepText(steps[1]), "none/0");
}

TEST(ServiceForms, StoredByteSizesAreBoundedAsTheBuildBoundsThem) {
    struct Case {
        const char* stored;
        ByteSizeParse result;
    };
    // Both bounds are inclusive: 1024 and 1099511627776, which is 1024 to the fourth power. Zero
    // is a number but too small, while a leading zero or a unit is not the stored form. A value
    // past 64 bits is NotANumber, not TooLarge.
    const Case cases[] = {
        {"1024", ByteSizeParse::Ok},
        {"1099511627776", ByteSizeParse::Ok},
        {"1023", ByteSizeParse::TooSmall},
        {"0", ByteSizeParse::TooSmall},
        {"1099511627777", ByteSizeParse::TooLarge},
        {"", ByteSizeParse::NotANumber},
        {"01024", ByteSizeParse::NotANumber},
        {"10 MB", ByteSizeParse::NotANumber},
        {"99999999999999999999", ByteSizeParse::NotANumber},
    };
    for (const Case& c : cases) {
        int64_t bytes = 0;
        EXPECT_EQ(parseStoredByteSize(c.stored, bytes), c.result) << c.stored;
    }
    // Starts as a different value, so Disabled afterwards proves that the parser wrote it.
    StartType type = StartType::Auto;
    EXPECT_TRUE(parseStartType("disabled", type));
    EXPECT_EQ(type, StartType::Disabled);
    // Start types are matched with case, unlike the account words.
    EXPECT_FALSE(parseStartType("Auto", type));
}

TEST(ServiceForms, WatchdogTimesComeInPairsWithTheTimeoutLongerThanTheInterval) {
    struct Case {
        const char* interval;
        const char* timeout;
        WatchdogTimesParse result;
    };
    // Both times empty means off, and one alone is an error. The timeout must be strictly longer,
    // so 6 and 6 fail. The pair 1 and 86400 passes, but an interval of 0 or a timeout of 86401 is
    // out of bounds. Ten digits already count as NotANumber, so OutOfBounds does not cover every
    // large value.
    const Case cases[] = {
        {"", "", WatchdogTimesParse::Off},
        {"2", "6", WatchdogTimesParse::On},
        {"1", "86400", WatchdogTimesParse::On},
        {"2", "", WatchdogTimesParse::OnlyOne},
        {"", "6", WatchdogTimesParse::OnlyOne},
        {"6", "6", WatchdogTimesParse::TimeoutNotLonger},
        {"10", "5", WatchdogTimesParse::TimeoutNotLonger},
        {"0", "5", WatchdogTimesParse::OutOfBounds},
        {"1", "86401", WatchdogTimesParse::OutOfBounds},
        {"-1", "5", WatchdogTimesParse::NotANumber},
        {"2", "6s", WatchdogTimesParse::NotANumber},
        {"2", "9999999999", WatchdogTimesParse::NotANumber},
    };
    for (const Case& c : cases) {
        // No accepted pair contains -1, so a value the parser failed to write would show.
        int64_t interval = -1, timeout = -1;
        EXPECT_EQ(parseWatchdogTimes(c.interval, c.timeout, interval, timeout), c.result)
            << c.interval << " " << c.timeout;
        // The outputs are compared only for On. Other rows hold texts such as "" on which
        // std::stoll would throw.
        if (c.result == WatchdogTimesParse::On) {
            EXPECT_EQ(interval, std::stoll(c.interval));
            EXPECT_EQ(timeout, std::stoll(c.timeout));
        }
    }
}
