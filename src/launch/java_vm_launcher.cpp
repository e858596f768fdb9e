#include <windows.h>

#include "launch/java_vm_launcher.h"

#include <assert.h>

#include <atomic>
#include <cstdlib>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/launch_state.h"
#include "core/messages.h"
#include "core/overlay.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/expand.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "instance/single_instance.h"
#include "launch/console_break.h"
#include "launch/helper_log.h"
#include "launch/jvm_options.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/win32.h"

namespace runko::launch {
namespace {

constexpr const char* kSplashClass = "com/runko/runtime/WinLauncher";
constexpr const char* kSplashMethod = "initAwtSplashConfig";
constexpr const char* kSplashSignature =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
constexpr size_t kSplashTextBuffer = 2000;
constexpr const char* kCommonClass = "com/ostrand/runtime/installer/platform/win32/Common";
constexpr const wchar_t* kHelperLibrary = L".ostrand\\osdinst.dll";

// A broken invariant of the main argument array: the C runtime's assertion
// report, naming the expression and this source, then the process ends.
[[noreturn]] void invariantBroken(const wchar_t* expression, unsigned line) {
    _wassert(expression, L"JavaVMLauncher", line);
    std::abort();
}
#define RUNKO_REQUIRE(expression)                                                \
    do {                                                                         \
        if (!(expression)) invariantBroken(L"" #expression, unsigned(__LINE__)); \
    } while (0)

// An error or output file argument: expanded, and made a full path unless it
// begins with "$" (a reference the Java side resolves).
std::wstring launcherFileArgument(std::wstring name) {
    env::expandVariablesW(name, false);
    if (name.empty() || name[0] == L'$') return name;
    std::wstring full;
    env::canonicalPath(full, name, true, false);
    return full;
}

std::wstring helperLibraryPath() {
    std::wstring directory;
    core::configWString(core::Key::InstallationDirectory, directory);
    std::wstring path;
    if (directory.empty()) {
        path = env::exeDirectoryW();
    } else {
        env::appendResolvedPath(path, directory, nullptr, false);
    }
    if (path.empty() || path.back() != L'\\') path += L'\\';
    return path + kHelperLibrary;
}

using RegisterNativesEx = jboolean(JNICALL*)(JNIEnv* env, HMODULE helper, jboolean fullRegistration,
                                             HelperLogFunction logError);

// The set-up before main fails softly. A failed lookup or a throwing Java
// method leaves an exception pending, and JNI allows nothing but the exception
// functions until it is cleared: each step clears what it leaves behind.
void configureSplash(JNIEnv* env) {
    jclass launcher = env->FindClass(kSplashClass);
    if (!launcher) {
        env->ExceptionClear();
        diag::logError(L"could not find main class for splash properties");
        return;
    }
    jmethodID method = env->GetStaticMethodID(launcher, kSplashMethod, kSplashSignature);
    if (!method) {
        env->ExceptionClear();
        diag::logError(L"could not find method for splash properties");
        return;
    }
    auto text = [env](core::Key key) {
        std::string value;
        core::configIntoBuffer(key, value, kSplashTextBuffer);
        return env->NewStringUTF(value.c_str());
    };
    auto number = [](core::Key key) { return jint(core::configInt(key)); };
    using core::Key;
    jstring text1 = text(Key::SplashText1);
    jstring text2 = text(Key::SplashText2);
    jstring text3 = text(Key::SplashText3);
    jstring text4 = text(Key::SplashText4);
    const jboolean second = core::configInt(Key::SplashSecondArgument) != 0 ? JNI_TRUE : JNI_FALSE;
    env->CallStaticVoidMethod(launcher, method, JNI_FALSE, second, text1, number(Key::SplashValue1),
                              number(Key::SplashValue2), text2, number(Key::SplashValue3), number(Key::SplashValue4),
                              text3, number(Key::SplashValue5), number(Key::SplashValue6), text4,
                              number(Key::SplashValue7), number(Key::SplashValue8));
    env->ExceptionClear();
    env->DeleteLocalRef(text1);
    env->DeleteLocalRef(text2);
    env->DeleteLocalRef(text3);
    env->DeleteLocalRef(text4);
}

// The exception's toString() in the log; a step that fails is skipped.
void logExceptionText(JNIEnv* env, jthrowable exception) {
    jclass exceptionClass = env->GetObjectClass(exception);
    jmethodID toString =
        exceptionClass ? env->GetMethodID(exceptionClass, "toString", "()Ljava/lang/String;") : nullptr;
    jobject text = toString ? env->CallObjectMethod(exception, toString) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        text = nullptr;
    }
    if (!text) return;
    jstring string = static_cast<jstring>(text);
    const jchar* chars = env->GetStringChars(string, nullptr);
    if (!chars) return;
    const std::wstring message(reinterpret_cast<const wchar_t*>(chars), size_t(env->GetStringLength(string)));
    diag::logError(L"%s", message);
    env->ReleaseStringChars(string, chars);
}

jstring newJavaString(JNIEnv* env, const std::wstring& text) {
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), jsize(text.size()));
}

// Created by launchProgram, read by the JVM thread, kept until the process ends.
struct ThreadParameters {
    std::vector<std::wstring> arguments;
    JvmInitArguments init;
    core::JvmSelection jvm;  // the runtime the JVM search selected and loaded
};

// The JavaVM and the JNI environment of the thread that created the JVM.
struct JvmState {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
};

// The JVM thread's work (also run on the calling thread when no thread can be
// created).
bool runJvm(ThreadParameters& parameters);
bool invokeMain(ThreadParameters& parameters);
// Logs a pending exception and its text, describes it when asked, clears it;
// true when none was pending.
bool checkJavaException(bool describe);
void registerHelperNatives(const core::JvmSelection& jvm);
bool callCommonInit(bool value);
void setModuleNameProperty();

DWORD WINAPI jvmThreadMain(LPVOID parameter) { return runJvm(*static_cast<ThreadParameters*>(parameter)) ? 1 : 0; }

JvmState& jvmState() {
    static JvmState state;
    return state;
}

// java.stop_class, stop_method and stop_arguments (split like java.arguments).
// The arguments are stored as UTF-8; an earlier runko-pack stored Latin-1,
// which is well-formed UTF-8 only in odd cases ("Ã¤"), taken then as UTF-8.
// They are split on their bytes, widened one by one, since the blanks and
// quotes that split them are ASCII and no byte of a longer UTF-8 sequence is.
void readStopMethod(SystemPropertyInputs& inputs) {
    core::configString(core::Key::JavaStopClass, inputs.stopClass);
    if (inputs.stopClass.empty()) return;
    core::configString(core::Key::JavaStopMethod, inputs.stopMethod);
    std::string stored;
    core::configString(core::Key::JavaStopArguments, stored);
    const bool storedAsUtf8 = isWellFormedUtf8(stored);
    std::vector<std::wstring> split;
    core::splitCommandLine(core::widenConfig(stored.c_str()), split);
    for (const std::wstring& argument : split) {
        std::string bytes;
        for (const wchar_t unit : argument) bytes += static_cast<char>(unit);
        inputs.stopArguments.push_back(storedAsUtf8 ? bytes : latin1ToUtf8(bytes));
    }
}

// java.health_class, health_method and [service.watchdog] url. The URL is
// printable ASCII (runko-pack refuses anything else): its stored bytes are
// the property's value as they stand, in any code page.
void readHealthCheck(SystemPropertyInputs& inputs) {
    core::configString(core::Key::JavaHealthClass, inputs.healthClass);
    core::configString(core::Key::JavaHealthMethod, inputs.healthMethod);
    core::configString(core::Key::WatchdogUrl, inputs.healthUrl);
}

SystemPropertyInputs currentSystemPropertyInputs(const core::JvmSelection& selection) {
    SystemPropertyInputs inputs;
    inputs.semaphoreName = instance::instanceSemaphoreName();
    inputs.previousInstallation = selection.previousInstallation;
    inputs.flavour = core::launchState().flavour;
    inputs.isService = core::launchState().isService;
    inputs.exePath = env::exePath();
    inputs.privateTempDir = env::privateTempDir();
    inputs.unextractedPosition = core::unextractedPosition();
    inputs.path = platform::environmentVariable(std::string("PATH"));
    if (!std::getenv("MANPATH")) inputs.consoleCodePage = GetConsoleOutputCP();
    core::configString(core::Key::RotationMaxSize, inputs.rotationMaxSize);
    core::configString(core::Key::RotationKeep, inputs.rotationKeep);
    if (inputs.isService) {
        readStopMethod(inputs);
        readHealthCheck(inputs);
    }
    return inputs;
}

MainArgumentInputs currentMainArgumentInputs() {
    using core::Key;
    MainArgumentInputs inputs;
    inputs.executableKind = core::configInt(Key::ExecutableKind);
    inputs.mainClass = core::widenConfig(configuredMainClass().c_str());
    inputs.mainClassInModule = core::configInt(Key::MainClassInModule) != 0;
    inputs.passErrorFile = core::configInt(Key::PassErrorFile) != 0;
    if (inputs.passErrorFile) core::configWString(Key::ErrorFile, inputs.errorFile);
    inputs.passOutputFile = core::configInt(Key::PassOutputFile) != 0;
    if (inputs.passOutputFile) core::configWString(Key::OutputFile, inputs.outputFile);
    inputs.fifthArgument = core::configInt(Key::FifthLauncherArgument) != 0;
    core::configWString(Key::ProgramArguments, inputs.programArguments);
    inputs.jArgumentsAreVmOptions = core::configInt(Key::JArgumentsAreVmOptions) != 0;
    inputs.flavour = core::launchState().flavour;
    return inputs;
}

// "com/runko/runtime/WinLauncher" or, for flavour o, the installer's launcher class.
const char* launcherClassName(char flavour) {
    return flavour == 'o' ? "com/ostrand/runtime/launcher/WinLauncher" : "com/runko/runtime/WinLauncher";
}

}  // namespace

std::vector<std::wstring> buildMainArguments(const MainArgumentInputs& inputs,
                                             const std::vector<std::wstring>& arguments) {
    std::wstring programArguments = inputs.programArguments;
    env::expandVariablesW(programArguments, false);
    return assembleMainArguments(inputs, arguments, programArguments, launcherFileArgument);
}

namespace {

// Set once JNI_CreateJavaVM has answered success.
std::atomic<bool> g_jvmCreated{false};

// The JVM gives up and ends the process right after this returns. During
// creation nothing else would report it (a heap it cannot reserve, say): the
// user gets the creation-failure message and the private directory goes, as
// on every fatal exit. A JVM that aborts later has said why itself.
void JNICALL jvmAborted() {
    if (g_jvmCreated) {
        diag::logError(L"the JVM aborted");
        env::removePrivateTempDirQuietly();
        return;
    }
    diag::logError(L"the JVM aborted during creation");
    core::failWithMessage(core::Msg::JvmCouldNotStart);
}

}  // namespace

bool launchProgram(const std::vector<std::wstring>& arguments, const core::JvmSelection& jvm) {
    diag::logMessage(L"launching program");
    const std::vector<std::string> properties = buildSystemProperties(currentSystemPropertyInputs(jvm));
    // The JVM thread reads these until the process ends; they are never released.
    ThreadParameters* parameters = new ThreadParameters{arguments, {}, jvm};
    assembleJvmOptions(properties, parameters->arguments, jvm, parameters->init);
    addAbortHook(parameters->init, jvmAborted);
    const uint32_t stackSize = stackSizeFromOptions(parameters->init.optionTexts);
    platform::UniqueHandle thread(
        CreateThread(nullptr, stackSize, jvmThreadMain, parameters, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        const DWORD error = GetLastError();
        diag::logError(L"could not create the JVM thread (%d), running the JVM on this thread", error);
        return runJvm(*parameters);
    }
    WaitForSingleObject(thread.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeThread(thread.get(), &exitCode);
    return exitCode != 0;
}

namespace {

bool runJvm(ThreadParameters& parameters) {
    diag::logMessage(L"Creating JVM");
    JvmState& state = jvmState();
    const core::CreateJavaVmFunction createJavaVm = parameters.jvm.createJavaVm;
    const long result = createJavaVm ? createJavaVm(reinterpret_cast<void**>(&state.vm),
                                                    reinterpret_cast<void**>(&state.env), &parameters.init.args)
                                     : JNI_ERR;
    if (result != JNI_OK || !state.vm || !state.env) {
        // A library that answers success without a JVM is as good as none.
        diag::logError(L"could not initialize JVM");
        return false;
    }
    g_jvmCreated = true;
    setJvmForThreadDump(state.vm);
    diag::logMessage(L"JVM created");
    if (core::configInt(core::Key::SplashConfiguration) != 0) configureSplash(state.env);
    registerHelperNatives(parameters.jvm);
    setModuleNameProperty();
    state.env->ExceptionClear();  // nothing left over from the set-up reaches main
    // After an exception leaving main the JVM is destroyed as after a normal
    // return, as the java command does: DestroyJavaVM waits for the
    // application's other non-daemon threads and runs the shutdown hooks.
    const bool mainReturned = invokeMain(parameters);
    if (!mainReturned) diag::logError(L"could not call main");
    diag::logMessage(L"dest JVM");
    state.vm->DestroyJavaVM();
    setJvmForThreadDump(nullptr);
    diag::logMessage(L"launch done");
    return mainReturned;
}

bool invokeMain(ThreadParameters& parameters) {
    JNIEnv* env = jvmState().env;
    const MainArgumentInputs inputs = currentMainArgumentInputs();
    std::string className = launcherClassName(inputs.flavour);
    for (char& c : className) {
        if (c == '.') c = '/';
    }
    diag::logMessage(L"main class: %S", className);
    jclass launcher = env->FindClass(className.c_str());
    if (!launcher) {
        diag::logError(L"could not find main class");
        core::failWithMessage(core::Msg::MainClassNotLoaded);
    }
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    if (!main) {
        diag::logError(L"could not find main method");
        core::failWithMessage(core::Msg::MainMethodNotFound);
    }
    const std::vector<std::wstring> texts = buildMainArguments(inputs, parameters.arguments);
    diag::logMessage(L"param count: %d", texts.size());
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray paramArray = env->NewObjectArray(jsize(texts.size()), stringClass, nullptr);
    RUNKO_REQUIRE(paramArray);
    for (size_t i = 0; i < texts.size(); ++i) {
        diag::logMessage(L"param %d: %s", i, texts[i]);
        jstring jstr = newJavaString(env, texts[i]);
        RUNKO_REQUIRE(jstr);
        env->SetObjectArrayElement(paramArray, jsize(i), jstr);
    }
    diag::logMessage(L"calling main");
    env->CallStaticVoidMethod(launcher, main, paramArray);
    diag::logMessage(L"main returned");
    return checkJavaException(true);
}

bool checkJavaException(bool describe) {
    JNIEnv* env = jvmState().env;
    jthrowable exception = env->ExceptionOccurred();
    if (!exception) return true;
    diag::logError(L"an exception occurred");
    // The JVM describes the exception before any Java code runs for the log's
    // text: an application's toString, or a JVM whose class library is out of
    // order, may throw, hang or crash the process, and the stack trace is on
    // standard error by then. Java code may only run with no exception
    // pending, so it is cleared either way.
    if (describe) env->ExceptionDescribe();
    env->ExceptionClear();
    logExceptionText(env, exception);
    return false;
}

void registerHelperNatives(const core::JvmSelection& jvm) {
    if (core::launchState().flavour != 'o') return;
    diag::logMessage(L"load helper dll");
    const std::wstring path = helperLibraryPath();
    // The natives it registers live in it: it stays loaded.
    const HMODULE helper = LoadLibraryW(path.c_str());
    diag::logMessage(L"helper dll %p %s", helper, path);
    const bool oldRuntime = jvm.oldRuntimeMinimum;
    if (oldRuntime) diag::logMessage(L"partially registering natives");
    if (!helper) return;
    const auto registerNatives =
        reinterpret_cast<RegisterNativesEx>(reinterpret_cast<void*>(GetProcAddress(helper, "registerNativesEx")));
    if (!registerNatives) {
        diag::logError(L"did not find register natives in helper dll");
        return;
    }
    if (!callCommonInit(true)) return;
    JNIEnv* env = jvmState().env;
    if (!registerNatives(env, helper, oldRuntime ? JNI_FALSE : JNI_TRUE, helperLogError)) {
        env->ExceptionClear();
        diag::logError(L"registering helper dll failed");
        callCommonInit(false);
    }
}

bool callCommonInit(bool value) {
    JNIEnv* env = jvmState().env;
    jclass common = env->FindClass(kCommonClass);
    if (!common) {
        env->ExceptionClear();
        diag::logError(L"did not find com/ostrand/runtime/installer/platform/win32/Common");
        return false;
    }
    bool called = false;
    jmethodID init = env->GetStaticMethodID(common, "initFromLauncher", "(Z)V");
    if (init) {
        env->CallStaticVoidMethod(common, init, value ? JNI_TRUE : JNI_FALSE);
        env->ExceptionClear();
        called = true;
    } else {
        env->ExceptionClear();
        diag::logError(L"did not find initMethod");
    }
    env->DeleteLocalRef(common);
    return called;
}

void setModuleNameProperty() {
    JNIEnv* env = jvmState().env;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        env->ExceptionClear();
        diag::logError(L"could not get system class");
        return;
    }
    jmethodID setProperty =
        env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (!setProperty) {
        env->ExceptionClear();
        diag::logError(L"could not get method for module name init");
        env->DeleteLocalRef(system);
        return;
    }
    jstring value = newJavaString(env, env::exePathW());
    jstring key = value ? newJavaString(env, L"runko.moduleName") : nullptr;
    if (!value || !key) {
        env->ExceptionClear();
        diag::logError(L"could not create string for init module name");
    } else {
        diag::logMessage(L"setting runko.moduleName to %s", env::exePathW());
        jobject previous = env->CallStaticObjectMethod(system, setProperty, key, value);  // of no interest
        env->ExceptionClear();
        if (previous) env->DeleteLocalRef(previous);
    }
    if (key) env->DeleteLocalRef(key);
    if (value) env->DeleteLocalRef(value);
    env->DeleteLocalRef(system);
}

}  // namespace

uint32_t stackSizeFromOptions(const std::vector<std::string>& options) {
    const uint32_t stackSize = stackReservationFromOptions(options);
    diag::logMessage(L"used stack size %d", stackSize);
    return stackSize;
}

}  // namespace runko::launch
