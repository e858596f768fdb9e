// Ctrl+Break in a console run prints every thread's stack on standard error,
// as the java command does. A JVM that handles Ctrl+Break itself (HotSpot
// without -Xrs) registers its console handler while it is created, after
// ours; Windows calls the handlers last-registered first, and the JVM's
// answers TRUE, so ours runs only where the JVM prints nothing: there is
// never a second dump.
#pragma once

#include <windows.h>

#include <jni.h>

namespace runko::launch {

// Registers threadDumpOnBreak; before the JVM is created.
void registerThreadDumpOnBreak();

// The JVM whose threads a Ctrl+Break dumps: set once it exists, null again
// when it is destroyed.
void setJvmForThreadDump(JavaVM* vm);

// The console control handler. CTRL_BREAK_EVENT with a JVM: attaches the
// calling thread (Windows starts a thread for each event), has the runtime
// jar print the dump, detaches, and answers TRUE so the process goes on.
// Every other event, and a Break before the JVM exists, goes on to the next
// handler (FALSE): Ctrl+C ends the run as before.
BOOL WINAPI threadDumpOnBreak(DWORD event);

}  // namespace runko::launch
