#include "launch/launch_inputs.h"

#include "core/cmdline.h"
#include "core/config.h"
#include "core/launch_state.h"

namespace runko::launch {
namespace {

using core::Key;

// Key 122 at most 5999 bytes: the one reading, for the module options and
// the main argument alike.
constexpr size_t kMainClassBuffer = 6000;

// The version-specific entries are read as the collection walks them: their
// count is the package's, and the walk stops at the first that matches. The
// readers stand at namespace scope, where the type names std::function keeps
// of them are short (the launcher has a size budget).
const auto kCondition = [](int i) { return core::configCopy(core::versionConditionKey(i)); };
const auto kOptions = [](int i) {
    std::wstring options;
    core::configWString(core::versionOptionsKey(i), options);
    return options;
};

void readVmOptionSources(VmOptionSources& sources) {
    core::configWString(Key::VmParameters, sources.vmParameters);
    sources.versionEntries.count = core::configInt(Key::VersionOptionCount);
    sources.versionEntries.condition = kCondition;
    sources.versionEntries.options = kOptions;
    sources.readLauncherVmOptions = core::configInt(Key::ReadLauncherVmOptions) != 0;
    sources.jArgumentsAreVmOptions = core::configInt(Key::JArgumentsAreVmOptions) != 0;
}

void readJvmOptionInputs(const std::string& mainClass, JvmOptionInputs& inputs) {
    core::configString(Key::ClassPath, inputs.classPathEntries);
    core::configString(Key::ModulePath, inputs.modulePathEntries);
    inputs.mainClassInModule = core::configInt(Key::MainClassInModule) != 0;
    if (inputs.mainClassInModule) inputs.mainClass = mainClass;
    core::configString(Key::InstallationDirectory, inputs.installationDirectory);
}

void readMainArgumentInputs(const std::string& mainClass, const VmOptionSources& vmOptions,
                            const JvmOptionInputs& jvmOptions, MainArgumentInputs& inputs) {
    inputs.mainClass = core::widenConfig(mainClass.c_str());
    inputs.mainClassInModule = jvmOptions.mainClassInModule;
    inputs.fifthArgument = core::configInt(Key::FifthLauncherArgument) != 0;
    core::configWString(Key::ProgramArguments, inputs.programArguments);
    inputs.jArgumentsAreVmOptions = vmOptions.jArgumentsAreVmOptions;
}

// java.stop_class, stop_method and stop_arguments (split like java.arguments).
// The arguments are stored as UTF-8; an earlier runko-pack stored Latin-1,
// which is well-formed UTF-8 only in odd cases ("Ã¤"), taken then as UTF-8.
// They are split on their bytes, widened one by one, since the blanks and
// quotes that split them are ASCII and no byte of a longer UTF-8 sequence is.
void readStopMethod(SystemPropertyInputs& inputs) {
    core::configString(Key::JavaStopClass, inputs.stopClass);
    if (inputs.stopClass.empty()) return;
    core::configString(Key::JavaStopMethod, inputs.stopMethod);
    std::string stored;
    core::configString(Key::JavaStopArguments, stored);
    const bool storedAsUtf8 = isWellFormedUtf8(stored);
    std::wstring widened;
    widened = core::widenConfig(stored.c_str());  // assigned: constructing brings one more error text
    std::vector<std::wstring> split;
    core::splitCommandLine(widened, split);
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
    core::configString(Key::JavaHealthClass, inputs.healthClass);
    core::configString(Key::JavaHealthMethod, inputs.healthMethod);
    core::configString(Key::WatchdogUrl, inputs.healthUrl);
}

void readSplashInputs(SplashInputs& splash) {
    splash.configure = core::configInt(Key::SplashConfiguration) != 0;
    if (!splash.configure) return;
    splash.secondArgument = core::configInt(Key::SplashSecondArgument) != 0;
    static constexpr Key texts[] = {Key::SplashText1, Key::SplashText2, Key::SplashText3, Key::SplashText4};
    for (size_t i = 0; i < splash.texts.size(); ++i)
        core::configIntoBuffer(texts[i], splash.texts[i], kSplashTextBuffer);
    static constexpr Key values[] = {Key::SplashValue1, Key::SplashValue2, Key::SplashValue3, Key::SplashValue4,
                                     Key::SplashValue5, Key::SplashValue6, Key::SplashValue7, Key::SplashValue8};
    for (size_t i = 0; i < splash.values.size(); ++i) splash.values[i] = core::configInt(values[i]);
}

}  // namespace

void readLaunchInputs(LaunchInputs& inputs) {
    std::string mainClass;
    core::configIntoBuffer(Key::MainClass, mainClass, kMainClassBuffer);
    readVmOptionSources(inputs.vmOptions);
    readJvmOptionInputs(mainClass, inputs.jvmOptions);
    readMainArgumentInputs(mainClass, inputs.vmOptions, inputs.jvmOptions, inputs.mainArguments);
    // A stop method and a health check are a service child's: the console run
    // ends the JVM itself and has no watchdog.
    if (core::launchState().isService) {
        readStopMethod(inputs.systemProperties);
        readHealthCheck(inputs.systemProperties);
        inputs.jvmOptions.stopClass = inputs.systemProperties.stopClass;
        inputs.jvmOptions.healthClass = inputs.systemProperties.healthClass;
    }
    readSplashInputs(inputs.splash);
    // Widened byte by byte, as the configuration's UTF-16 reading would.
    inputs.installationDirectory = core::widenConfig(inputs.jvmOptions.installationDirectory.c_str());
}

}  // namespace runko::launch
