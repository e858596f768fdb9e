#include "launch/console_break.h"

#include <atomic>

#include "diag/log.h"

namespace runko::launch {
namespace {

constexpr const char* kThreadDumpClass = "com/runko/runtime/launch/ThreadDump";
constexpr const char* kPrintMethod = "printToStandardError";

std::atomic<JavaVM*> g_dumpedJvm{nullptr};

// FindClass, GetStaticMethodID and the call, each failure cleared: the
// attached thread is detached with no exception pending.
void callThreadDump(JNIEnv* env) {
    jclass dump = env->FindClass(kThreadDumpClass);
    jmethodID print = dump ? env->GetStaticMethodID(dump, kPrintMethod, "()V") : nullptr;
    if (!print) {
        env->ExceptionClear();
        diag::logError(L"no thread dump: the runtime has no %S.%S", kThreadDumpClass, kPrintMethod);
        return;
    }
    env->CallStaticVoidMethod(dump, print);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        diag::logError(L"the thread dump failed");
    }
    env->DeleteLocalRef(dump);
}

void printThreadDump(JavaVM* vm) {
    JNIEnv* env = nullptr;
    JavaVMAttachArgs attach{JNI_VERSION_1_2, const_cast<char*>("runko thread dump"), nullptr};
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &attach) != JNI_OK || !env) {
        diag::logError(L"no thread dump: the thread could not be attached to the JVM");
        return;
    }
    callThreadDump(env);
    vm->DetachCurrentThread();
}

}  // namespace

void registerThreadDumpOnBreak() {
    if (!SetConsoleCtrlHandler(threadDumpOnBreak, TRUE)) {
        const DWORD error = GetLastError();
        diag::logError(L"could not register the Ctrl+Break handler (%d)", error);
    }
}

void setJvmForThreadDump(JavaVM* vm) { g_dumpedJvm = vm; }

BOOL WINAPI threadDumpOnBreak(DWORD event) {
    if (event != CTRL_BREAK_EVENT) return FALSE;
    JavaVM* vm = g_dumpedJvm;
    if (!vm) return FALSE;
    diag::logMessage(L"Ctrl+Break: thread dump");
    printThreadDump(vm);
    return TRUE;
}

}  // namespace runko::launch
