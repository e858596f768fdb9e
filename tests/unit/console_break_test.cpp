// The console control handler of a console run without a JVM: every event
// goes on to the next handler, so Ctrl+C, and a Ctrl+Break before the JVM
// exists, end the run as before. With a JVM: the Avian tests
// (AvianRun.CtrlBreakPrints...), which deliver the event to runko.exe.
#include <windows.h>

#include "launch/console_break.h"

#include <gtest/gtest.h>

namespace {

using runko::launch::setJvmForThreadDump;
using runko::launch::threadDumpOnBreak;

TEST(ConsoleBreak, WithoutAJvmEveryEventGoesOnToTheNextHandler) {
    setJvmForThreadDump(nullptr);
    for (const DWORD event : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT), DWORD(CTRL_CLOSE_EVENT),
                              DWORD(CTRL_LOGOFF_EVENT), DWORD(CTRL_SHUTDOWN_EVENT)}) {
        EXPECT_EQ(threadDumpOnBreak(event), FALSE) << event;
    }
}

}  // namespace
