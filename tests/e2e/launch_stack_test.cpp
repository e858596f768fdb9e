// The JVM thread's stack: reserved at the size of the last valid "-Xss", as
// the stand-in JVM sees it on the thread that creates it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch_support.h"

namespace runko::test {
namespace {

using namespace launch_e2e;
struct StackCase {
    const char* name;
    const char* parameters;
    long long logged;    // "used stack size %d"
    long long reserved;  // what the creating thread has
};
void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

// The executable's default reservation, taken for a size of 0.
constexpr long long kDefaultReservation = 2 * 1024 * 1024;

class LaunchStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(LaunchStack, ReservationFollowsTheLastValidXss) {
    StandInLaunch launch;
    launch.setVmParameters(GetParam().parameters);
    const LaunchRun run = launch.run({L"/run"});
    ASSERT_EQ(run.result.exitCode, 0u) << run.result;
    EXPECT_TRUE(hasLine(run.log, L"used stack size " + std::to_wstring(GetParam().logged)));
    const std::vector<std::string> created = linesStartingWith(run.transcript, "JNI_CreateJavaVM thread=");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_THAT(created[0], ::testing::EndsWith(" stackReserve=" + std::to_string(GetParam().reserved)));
    // Created on a thread of its own, not on the launcher's main thread.
    const std::string thread = created[0].substr(24, created[0].find(' ', 24) - 24);
    EXPECT_THAT(created[0], ::testing::Not(::testing::HasSubstr("loaderThread=" + thread + " ")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LaunchStack,
                         ::testing::Values(StackCase{"none", "", 0, kDefaultReservation},
                                           StackCase{"four_megabytes", "-Xss4m", 4194304, 4194304},
                                           StackCase{"last_wins", "-Xss512k -Xss8m", 8388608, 8388608},
                                           // Wine reserves at least 1 MiB for any thread.
                                           StackCase{"small_is_raised", "-Xss16k", 65536, 1048576},
                                           StackCase{"invalid_are_ignored", "-Xss1m -Xss0 -Xss12q -Xss1kb -Xss+1m",
                                                     1048576, 1048576},
                                           StackCase{"four_gigabytes_is_the_default", "-Xss4g", 0, kDefaultReservation},
                                           // Logged with %d of the 32-bit size, as printf shows it.
                                           StackCase{"three_gigabytes", "-Xss3g", -1073741824LL, 3221225472LL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace runko::test
