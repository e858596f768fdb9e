#include <windows.h>

#include "app/startup.h"

#include "core/cmdline.h"
#include "core/config.h"
#include "core/launch_state.h"
#include "core/messages.h"
#include "core/overlay.h"
#include "diag/console.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/env_inputs.h"
#include "env/environment.h"
#include "env/expand.h"
#include "env/included_files.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "instance/instance_inputs.h"
#include "instance/single_instance.h"
#include "jvmsearch/jvm_search.h"
#include "launch/console_break.h"
#include "launch/java_vm_launcher.h"
#include "launch/launch_inputs.h"
#include "platform/win32.h"
#include "service/application_control.h"
#include "service/service_control.h"
#include "service/service_inputs.h"
#include "service/service_main.h"

namespace runko::app {

using namespace core;
namespace {

enum class Verb {
    Help,
    Install,
    InstallAndStart,
    InstallAuto,
    InstallDemand,
    Uninstall,
    Stop,
    Start,
    Restart,
    Status,
    Run,
    RunRedirect,
    ThreadDump,
    Pause,
    Continue,
    Unknown,
};

// One row of kVerbs; several names may share a verb, as "?" and "help" do.
struct VerbName {
    const wchar_t* name;
    Verb verb;
};

// Verbs are matched exactly and case-sensitively: "/INSTALL" is no verb.
constexpr VerbName kVerbs[] = {
    {L"?", Verb::Help},
    {L"help", Verb::Help},
    {L"install", Verb::Install},
    {L"install-and-start", Verb::InstallAndStart},
    {L"install-auto", Verb::InstallAuto},
    {L"install-demand", Verb::InstallDemand},
    {L"uninstall", Verb::Uninstall},
    {L"stop", Verb::Stop},
    {L"start", Verb::Start},
    {L"restart", Verb::Restart},
    {L"status", Verb::Status},
    {L"run", Verb::Run},
    {L"run-redirect", Verb::RunRedirect},
    {L"thread-dump", Verb::ThreadDump},
    {L"pause", Verb::Pause},
    {L"continue", Verb::Continue},
};

Verb lookUpVerb(const std::wstring& word) {
    for (const VerbName& entry : kVerbs) {
        if (word == entry.name) return entry.verb;
    }
    return Verb::Unknown;
}

// "/install", "-install" and "--install" all give "install".
std::wstring verbWord(const std::wstring& argument) {
    // Needs at least one character, which looksLikeVerb has checked before runLauncher calls this.
    // A lone "-" gives an empty word, which lookUpVerb reports as Unknown.
    std::wstring word = argument.substr(1);
    if (!word.empty() && word[0] == L'-') word.erase(0, 1);
    return word;
}

bool looksLikeVerb(const std::wstring& argument) {
    return !argument.empty() && (argument[0] == L'/' || argument[0] == L'-');
}

std::wstring fullCommandLine() {
    const wchar_t* line = GetCommandLineW();
    return line ? std::wstring(line) : std::wstring();
}

void readFlavour() {
    std::string letter;
    // Size 2 leaves room for one character beside the terminating zero, so a longer value is cut
    // to its first letter.
    configIntoBuffer(Key::Flavour, letter, 2);
    launchState().flavour = letter.empty() ? 0 : letter[0];
}

// Key 146, expanded and made a full path against the executable directory. A
// failing change is not reported.
void changeWorkingDirectory() {
    std::wstring directory;
    configWString(Key::WorkingDirectory, directory);
    if (directory.empty()) {
        diag::logMessage(L"working directory unchanged");
        return;
    }
    // Variables are expanded first, because their values can supply the part that makes the path
    // absolute.
    env::expandVariablesW(directory, true);
    std::wstring full;
    env::canonicalPath(full, directory, true, true);
    SetCurrentDirectoryW(full.c_str());
    diag::logMessage(L"change working directory to %s", full);
}

void printUsage(bool toError = false) {
    const std::wstring path = platform::moduleFileName(env::kMaxPath);
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
    // kept.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    // Only the last extension is cut, as the usage text adds ".exe" itself: "my.app.exe" becomes
    // "my.app".
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    const wchar_t* usage = L"Usage: %s.exe /install | /uninstall | /stop | /start | /status | /run | /run-redirect\n";
    if (toError) {
        diag::printError(usage, name);
    } else {
        diag::printConsole(usage, name);
    }
}

// With `wordGiven`, the command line held something that is not a verb: when
// no service manager started the process, that was a mistyped verb, and the
// usage goes to standard error with exit code 2.
int runDispatcher(const service::ServiceInputs& serviceInputs, bool wordGiven = false) {
    std::wstring name = launchState().serviceName;
    name.reserve(name.size() + 10);
    SERVICE_TABLE_ENTRYW table[] = {
        {name.data(), service::serviceMain},
        {nullptr, nullptr},
    };
    service::setServiceMainInputs(serviceInputs);
    diag::logMessage(L"calling StartServiceCtrlDispatcher");
    const bool dispatched = StartServiceCtrlDispatcherW(table) != FALSE;
    if (!dispatched) {
        const DWORD error = GetLastError();
        diag::logMessage(L"StartServiceCtrlDispatcher failed with error %d", error);
    }
    diag::logMessage(L"StartServiceCtrlDispatcher returned");
    if (!dispatched && wordGiven) {
        printUsage(true);
        return 2;
    }
    service::waitForServiceMainEnd();
    return 0;
}

void consoleRun(std::vector<std::wstring>& arguments, const std::wstring& program,
                const service::ServiceInputs& serviceInputs) {
    launchState().isService = false;
    arguments.insert(arguments.begin(), program);
    runApplication(arguments, false, serviceInputs);
}

// "--json" right after /status: one JSON object for monitoring. Taken out
// before the service's name is.
service::StatusFormat takeStatusFormat(Verb verb, std::vector<std::wstring>& arguments) {
    if (verb != Verb::Status || arguments.empty() || arguments.front() != L"--json") {
        return service::StatusFormat::Lines;
    }
    arguments.erase(arguments.begin());
    return service::StatusFormat::Json;
}

int runVerb(Verb verb, std::vector<std::wstring>& arguments, const std::wstring& program,
            service::StatusFormat statusFormat, const service::ServiceInputs& serviceInputs) {
    switch (verb) {
        case Verb::Help:
            printUsage();
            return 0;
        case Verb::Run:
            diag::logMessage(L"running service");
            launchState().noRedirection = true;
            consoleRun(arguments, program, serviceInputs);
            return 0;
        case Verb::RunRedirect:
            diag::logMessage(L"running service with redirection");
            consoleRun(arguments, program, serviceInputs);
            return 0;
        case Verb::Install:
            return service::installService(service::StartType::Package, serviceInputs);
        case Verb::InstallAndStart:
            service::installService(service::StartType::Package, serviceInputs);
            return service::startService(arguments, serviceInputs);
        case Verb::InstallAuto:
            return service::installService(service::StartType::Automatic, serviceInputs);
        case Verb::InstallDemand:
            return service::installService(service::StartType::OnDemand, serviceInputs);
        case Verb::Uninstall:
            return service::uninstallService(service::Report::Failures, serviceInputs);
        case Verb::Stop:
            return service::stopService(service::Report::Failures, serviceInputs);
        case Verb::Start:
            return service::startService(arguments, serviceInputs);
        case Verb::Restart:
            return service::restartService(arguments, serviceInputs);
        case Verb::Status:
            return service::queryServiceStatus(statusFormat, serviceInputs.log);
        case Verb::ThreadDump:
            return service::threadDumpService(serviceInputs.log);
        case Verb::Pause:
            return service::pauseService();
        case Verb::Continue:
            return service::continueService();
        case Verb::Unknown:
            break;
    }
    return runDispatcher(serviceInputs, true);
}

}  // namespace

void prepareStartup() {
    env::clearPrivateTempDir();
    loadMessageTables();
    readFlavour();
    if (configInt(Key::ReducePath) != 0) env::reducePath();
    if (configInt(Key::ClearJavaOptions) != 0) {
        diag::logMessage(L"ignoring java options environment variables");
        env::clearJavaOptionVariables();
    }
    changeWorkingDirectory();
}

namespace {

// Whether this process is the service child: its command line ends with the
// restart marker.
bool isServiceChild(const std::wstring& commandLine) {
    std::vector<std::wstring> arguments;
    splitCommandLine(commandLine, arguments);
    return arguments.size() > 1 && arguments.back() == kRestartMarker;
}

}  // namespace

int runLauncher() {
    env::useTempDirectoryForLog();
    // The service child runs in the services' session, where nobody sees a
    // window: a message box would block it for ever and the service would
    // never stop. Its errors go to standard error, which the service process
    // writes to the service log (and a failed run's end to the event log),
    // whatever the executable kind.
    if (isServiceChild(fullCommandLine())) diag::setErrorDisplay(diag::ErrorDisplay::Console);
    loadLaunchConfig();
    launchState().isService = true;
    prepareStartup();

    launchState().serviceName.clear();
    configWString(Key::ServiceName, launchState().serviceName);
    // The service side's settings, read once for the verbs, the service main
    // and the run path alike.
    const service::ServiceInputs serviceInputs = service::readServiceInputs();

    const std::wstring commandLine = fullCommandLine();
    diag::logMessage(L"command line %s", commandLine);
    std::vector<std::wstring> arguments;
    splitCommandLine(commandLine, arguments);
    std::wstring program;
    if (!arguments.empty()) {
        program = arguments.front();
        arguments.erase(arguments.begin());
    }

    if (!arguments.empty() && arguments.back() == kRestartMarker) {
        arguments.pop_back();
        runApplication(arguments, true, serviceInputs);
        return 0;
    }
    if (arguments.empty() || !looksLikeVerb(arguments.front())) return runDispatcher(serviceInputs, !arguments.empty());

    const std::wstring word = verbWord(arguments.front());
    arguments.erase(arguments.begin());
    const Verb verb = lookUpVerb(word);
    const service::StatusFormat statusFormat = takeStatusFormat(verb, arguments);
    if (!arguments.empty()) launchState().serviceName = arguments.front();
    return runVerb(verb, arguments, program, statusFormat, serviceInputs);
}

namespace {

// The package's settings of the JVM search, each read here once with its
// limit; the installation directory is the launch's reading, DLL directories
// env's, the executable kind the launch state's.
void readSearchSettings(const std::string& installationDirectory, jvmsearch::SearchSettings& settings) {
    using core::Key;
    core::configIntoBuffer(Key::SearchSequence, settings.sequence, jvmsearch::kSequenceBuffer);
    core::configIntoBuffer(Key::MinJavaVersion, settings.minimumVersion, jvmsearch::kVersionBoundBuffer);
    core::configIntoBuffer(Key::MaxJavaVersion, settings.maximumVersion, jvmsearch::kVersionBoundBuffer);
    settings.installationDirectory = installationDirectory;
    settings.acceptFailedDirectories = core::configInt(Key::AcceptFailedDirectories) != 0;
    jvmsearch::SearchRules& rules = settings.rules;
    rules.allowEarlyAccess = core::configInt(Key::AllowEarlyAccess) != 0;
    rules.requireJdk = core::configInt(Key::RequireJdk) != 0;
    rules.windowed = core::isExecutableKind(launchState().executableKind, core::ExecutableKind::Windowed);
    core::configIntoBuffer(Key::ApplicationId, rules.applicationId, env::kMaxPath);
    rules.noRegistrySearch = core::configInt(Key::NoRegistrySearch) != 0;
    settings.load.addDllDirectories = env::dllDirectoriesWanted();
    core::configIntoBuffer(Key::JvmSubdirectory, settings.load.jvmSubdirectory, jvmsearch::kJvmSubdirectoryBuffer);
}

// What the run path hands each layer: the package's settings, read once
// before the first of them runs.
struct RunContext {
    env::EnvironmentInputs environment;
    instance::InstanceInputs instance;
    jvmsearch::SearchSettings search;
    launch::LaunchInputs launch;
};

// Each layer's keys are read by its own reader. What the launch shares with
// the service side (the output files, their rotation, the out-of-memory
// choice) is the service layer's reading, copied in here.
void readRunContext(RunContext& context, const service::ServiceInputs& serviceInputs) {
    env::readEnvironmentInputs(context.environment);
    context.instance = instance::readInstanceInputs();
    launch::readLaunchInputs(context.launch);
    readSearchSettings(context.launch.jvmOptions.installationDirectory, context.search);
    service::OutputFileSettings files = serviceInputs.files;
    launch::MainArgumentInputs& mainArguments = context.launch.mainArguments;
    mainArguments.executableKind = launchState().executableKind;
    mainArguments.passErrorFile = files.passErrorFile;
    mainArguments.errorFile = std::move(files.errorFile);
    mainArguments.passOutputFile = files.passOutputFile;
    mainArguments.outputFile = std::move(files.outputFile);
    context.launch.systemProperties.rotationMaxSize = std::move(files.rotationMaxSize);
    context.launch.systemProperties.rotationKeep = std::move(files.rotationKeep);
    context.launch.jvmOptions.health.exitOnOutOfMemory = serviceInputs.exitOnOutOfMemory;
    context.launch.jvmOptions.serviceLog = serviceInputs.log;
}

}  // namespace

void runApplication(std::vector<std::wstring>& arguments, bool consoleHandler,
                    const service::ServiceInputs& serviceInputs) {
    // Read once, never changed, and kept until the process ends (the JVM
    // thread reads the launch's part): never released.
    RunContext& context = *new RunContext;
    readRunContext(context, serviceInputs);
    if (env::extractIncludedFiles(context.environment, true) != env::ExtractResult::Ok) {
        core::failWithMessage(core::Msg::InternalError, std::string(core::internal_error::kExtractIncludedFiles));
    }
    env::applyApplicationEnvironment(context.environment);
    env::prependNativeLibraryPath(context.environment);
    if (consoleHandler) {
        diag::registerConsoleControlHandler();
    } else {
        launch::registerThreadDumpOnBreak();  // a console run; before the JVM registers its own
    }
    instance::enforceSingleInstance(context.instance);
    // Both have shown their own error before they report failure.
    core::JvmSelection selection;
    if (!jvmsearch::LoadDLL(1, nullptr, 0, context.search, selection)) diag::exitLauncher(1);
    env::setJvmHome(selection.home);
    if (!launch::launchProgram(arguments, selection, context.launch)) diag::exitLauncher(1);
    // The application has ended and its JVM is destroyed: what was extracted
    // for it goes, as on every other way out.
    diag::exitLauncher(0);
}

}  // namespace runko::app
