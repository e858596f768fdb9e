#include <windows.h>

#include "launch/jvm_options.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/launch_state.h"
#include "core/messages.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "env/expand.h"
#include "env/paths.h"
#include "env/tempdir.h"
#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "service/crash_files.h"

namespace runko::launch {
namespace {

// Two wrappers for one action, since the JVM's exit hook takes a code and uses JNICALL while
// std::atexit wants a plain function without parameters.
void JNICALL removePrivateDirOnExit(jint) { env::removePrivateTempDirQuietly(); }
void removePrivateDirAtExit() { env::removePrivateTempDirQuietly(); }

constexpr const char* kClassPathOption = "-Djava.class.path=";
constexpr const char* kRuntimeJar = ".ostrand\\osdruntime.jar";

bool endsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// Removes a single separator, the one the append functions leave behind the last entry;
// "a.jar;b.jar;" becomes "a.jar;b.jar".
void dropOneTrailingSemicolon(std::string& text) {
    if (endsWith(text, ';')) text.pop_back();
}

// The variable's content goes in as it stands, without path resolution or a check that its files
// exist. Unset and empty are reported with different messages when the entry is required, and both
// are skipped silently when it is optional.
void appendEnvironmentEntry(const std::string& name, bool required, std::string& path) {
    const std::optional<std::string> value = platform::environmentVariable(name);
    if (!value) {
        if (required) core::failWithMessage(core::Msg::VariableMustBeDefined, name);
        return;
    }
    if (value->empty()) {
        if (required) core::failWithMessage(core::Msg::FileNotFoundOrEmpty, name);
        return;
    }
    std::string text = *value;
    // Only a pair of quotes around the whole value is removed; a quote at one end alone stays.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    path += text;
    // The value may itself be a list that already ends with ";", and a second one would create an
    // empty element.
    if (!endsWith(text, ';')) path += ';';
}

// A resolved archive or directory entry: appended whether or not it exists.
bool appendResolvedEntry(const std::string& value, std::string& path) {
    const std::string resolved = env::resolvePathList(value);
    path += resolved;
    path += ';';
    return env::pathExists(resolved);
}

// A module path accepts a directory of modules as one element, so the directory itself is
// appended. A class path directory does not cover the archives in it, so they are listed one by
// one, jars ahead of zips. The result tells whether the directory exists, not whether it held an
// archive.
bool appendScanEntry(PathKind kind, const std::string& value, std::string& path) {
    if (kind == PathKind::ModulePath) return appendResolvedEntry(value, path);
    const std::string directory = env::resolvePathList(value);
    const bool found = appendArchives(path, directory, "jar");
    appendArchives(path, directory, "zip");
    return found;
}

// Puts the class path together in search order: prefix, extracted archives, runtime jar, then the
// override or the configured entries, then the suffix. modulePath is input and output: its content
// decides where the archives go, and they may be added to it.
std::string buildClassPathOption(const VmOptionCollector& collector, const JvmOptionInputs& inputs,
                                 std::string& modulePath) {
    std::string classPath = kClassPathOption;
    // Chosen once, before anything is appended. As soon as modules are in play, the extracted
    // archives and the runtime jar belong on the module path, where "--add-modules" can find the
    // runtime module.
    std::string& archiveTarget = (!modulePath.empty() || inputs.mainClassInModule) ? modulePath : classPath;
    if (collector.classPathPrefix) {
        classPath += *collector.classPathPrefix;
        classPath += ';';
    }
    if (!inputs.privateTempDir.empty()) {
        appendArchives(archiveTarget, inputs.privateTempDir, "jar");
        appendArchives(archiveTarget, inputs.privateTempDir, "zip");
    }
    appendRuntimeJar(archiveTarget, inputs.flavour, inputs.installationDirectory);
    // An override replaces the configured entries only; prefix, archives and runtime jar stay in
    // front of it.
    if (collector.classPathOverride) {
        classPath += *collector.classPathOverride;
    } else {
        diag::logMessage(L"adding preconfigured classpath");
        appendPathEntries(PathKind::ClassPath, inputs.classPathEntries, classPath);
    }
    if (collector.classPathSuffix) {
        // No separator behind a still empty class path: an empty element would
        // put the current directory on the class path.
        if (!endsWith(classPath, ';') && classPath != kClassPathOption) classPath += ';';
        classPath += *collector.classPathSuffix;
    }
    // With no entries at all the text is still the bare "-Djava.class.path=", which has no ";" to
    // lose.
    dropOneTrailingSemicolon(classPath);
    return classPath;
}

using JliInitArgProcessing = void(JNICALL*)(jboolean hasJavaArgs, jboolean disableArgFile);
using JliPreprocessArg = JliList*(JNICALL*)(const char* arg, jboolean expandSourceOpt);
using JliMemFree = void(JNICALL*)(void* pointer);

// Null when the module does not export the name, so the caller has to test the pointer before
// calling it.
template <typename F>
F entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void addProcessJvmOptionInputs(JvmOptionInputs& inputs) {
    inputs.flavour = core::launchState().flavour;
    inputs.privateTempDir = env::privateTempDir();
    inputs.isService = core::launchState().isService;
    inputs.noRedirection = core::launchState().noRedirection;
}

namespace {

// The stop class and the health class: the runtime module calls a method of
// each through reflection, so each one's package is opened to it, once.
void appendCalledClassOpens(const JvmOptionInputs& inputs, std::vector<std::string>& options) {
    for (const std::string* calledClass : {&inputs.stopClass, &inputs.healthClass}) {
        if (calledClass->empty()) continue;
        std::vector<std::string> opens;
        appendStopClassOpens(*calledClass, inputs.mainClassInModule, inputs.mainClass, inputs.flavour, opens);
        for (const std::string& option : opens) {
            if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
        }
    }
}

// The service's crash folder in the file code page; none outside a service
// child or when its name cannot be written in that code page.
std::string crashFolderOption(const JvmOptionInputs& inputs, const std::vector<std::wstring>& arguments) {
    if (!inputs.isService || arguments.empty()) return {};
    bool lossy = false;
    std::string folder = platform::toFileCodePage(service::crashFolder(inputs.serviceLog, arguments.front()), lossy);
    if (lossy) {
        diag::logMessage(L"the crash folder's name does not fit the file code page; the JVM's own places are used");
        return {};
    }
    return folder;
}

}  // namespace

void assembleJvmOptions(const std::vector<std::string>& systemProperties, const std::vector<std::wstring>& arguments,
                        const core::JvmSelection& jvm, JvmOptionInputs& inputs, VmOptionSources& vmOptions,
                        JvmInitArguments& init) {
    addProcessJvmOptionInputs(inputs);
    addProcessVmOptionSources(vmOptions, jvm);
    // In a service child the first argument is the service's name.
    inputs.health.crashFolder = crashFolderOption(inputs, arguments);
    std::vector<std::string> options = assembleOptionList(systemProperties, arguments, vmOptions, inputs);
    const bool hasArgumentFile = std::any_of(options.begin(), options.end(),
                                             [](const std::string& option) { return option.rfind('@', 0) == 0; });
    if (hasArgumentFile) expandArgumentFiles(options, jvm.binDirectory);
    fillInitArguments(std::move(options), init);
    // The launcher's own exit paths remove the private directory; when the Java
    // side ends the process (System.exit, a service stop) only this hook sees it,
    // and without it every run would leave the extracted files behind.
    if (!env::privateTempDir().empty()) {
        addExitHook(init, removePrivateDirOnExit);
        // A JVM may ignore the hook (Avian does) and end the process through
        // the C runtime's exit, which runs this instead.
        std::atexit(removePrivateDirAtExit);
    }
}

std::vector<std::string> assembleOptionList(const std::vector<std::string>& systemProperties,
                                            const std::vector<std::wstring>& arguments,
                                            const VmOptionSources& vmSources, const JvmOptionInputs& inputs) {
    // Reading the options and the class path changes no environment variable.
    const env::SteadyEnvironment steady;
    VmOptionCollector collector;
    collector.options = systemProperties;
    collectVmOptions(vmSources, arguments, collector);
    std::vector<std::string> options = std::move(collector.options);
    // After the package's own VM options, which they leave alone.
    appendHealthOptions(inputs.health, options);

    diag::logMessage(L"adding preconfigured modulepath");
    std::string modulePath;
    appendPathEntries(PathKind::ModulePath, inputs.modulePathEntries, modulePath);
    options.push_back(buildClassPathOption(collector, inputs, modulePath));

    if (!modulePath.empty()) {
        dropOneTrailingSemicolon(modulePath);
        options.push_back("--module-path=" + modulePath);
        appendModuleOptions(inputs.mainClassInModule, inputs.mainClass, inputs.flavour, options);
        appendCalledClassOpens(inputs, options);
    }
    if (inputs.isService && std::find(options.begin(), options.end(), "-Xrs") == options.end()) {
        diag::logMessage(L"service: adding -Xrs");
        options.push_back("-Xrs");
    }
    if (inputs.noRedirection) options.push_back("-Dostrand.noRedir=true");
    mergeModuleOptions(options);
    return options;
}

void appendPathEntries(PathKind kind, const std::string& entries, std::string& path) {
    diag::logMessage(L"entry %S", entries);
    const std::vector<std::string> parts = pathEntryParts(entries);
    diag::logMessage(L"entries %d", parts.size());
    // For "A1lib\x.jar" the type is 'A', the flag '1' makes the entry required and the value is
    // "lib\x.jar". Both leading characters exist, as pathEntryParts drops shorter parts.
    for (const std::string& part : parts) {
        const char type = part[0];
        const bool required = part[1] == '1';
        std::string value = part.substr(2);
        env::expandVariables(value);
        bool found = false;
        switch (type) {
            case 'A':
            case 'D':
                found = appendResolvedEntry(value, path);
                break;
            case 'S':
                found = appendScanEntry(kind, value, path);
                break;
            case 'E':
                // Here the value is a variable's name. appendEnvironmentEntry deals with a missing
                // required one itself, so the check below the switch is skipped.
                appendEnvironmentEntry(value, required, path);
                continue;
            default:
                continue;  // an unknown type appends nothing
        }
        if (required && !found) core::failWithMessage(core::Msg::FileNotFoundOrEmpty, value);
    }
}

// An existing directory without matching files still gives true, so a required scan entry is
// satisfied by an empty directory.
bool appendArchives(std::string& path, const std::string& directory, const std::string& extension) {
    if (!env::pathExists(directory)) return false;
    for (const std::string& name : env::listFilesByExtension(directory, extension)) {
        env::appendResolvedElement(path, directory + "\\" + name);
        path += ';';
    }
    return true;
}

// Other flavours get no runtime jar here. The jar is appended without a check that it exists, and
// the executable's directory stands in when no installation directory is configured.
void appendRuntimeJar(std::string& path, char flavour, const std::string& installationDirectory) {
    if (flavour != 'o') return;
    env::canonicalPath(path, installationDirectory.empty() ? env::exeDirectory() : installationDirectory, true);
    // A directory such as a drive root can already end with a backslash.
    if (!endsWith(path, '\\')) path += '\\';
    path += kRuntimeJar;
    path += ';';
}

const char* runtimeModuleName() { return runtimeModuleName(core::launchState().flavour); }

namespace {

// Opening the file covers missing files and denied access alike. The share flags let a file pass
// that another process has open for writing.
bool canRead(const std::string& path) {
    platform::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return bool(file);
}

// The runtime's helper ends the process without a word when an "@file" it
// would expand cannot be read; each is checked first, as the helper reads
// them: up to "--disable-@files" or the first text that is no option (its
// main class), "@@x" standing for "@x".
void requireReadableArgumentFiles(const std::vector<std::string>& options) {
    for (const std::string& option : options) {
        if (option == "--disable-@files") return;
        // In "-Xmx1g", "@a", "Main", "@b" only "a" is checked, since the walk ends at "Main".
        if (option.empty() || (option[0] != '-' && option[0] != '@')) return;
        if (option.size() < 2 || option[0] != '@' || option[1] == '@') continue;
        const std::string file = option.substr(1);
        if (canRead(file)) continue;
        diag::logError(L"the argument file %S cannot be read", file);
        core::failWithMessage(core::Msg::WrongParameterUsage);
    }
}

}  // namespace

// The result is collected in a separate list and moved over at the end, so each early return
// leaves the options as they were.
void expandArgumentFiles(std::vector<std::string>& options, const std::string& binDirectory) {
    diag::logMessage(L"@ argument found %d %S", options.size(), binDirectory);
    if (binDirectory.empty()) return;
    const std::string libraryName = binDirectory + "\\jli.dll";
    // Stays loaded for the rest of the process.
    const HMODULE jli = LoadLibraryA(libraryName.c_str());
    if (!jli) {
        diag::logMessage(L"did not find %S", libraryName);
        return;
    }
    const auto initArgProcessing = entryPoint<JliInitArgProcessing>(jli, "JLI_InitArgProcessing");
    const auto preprocessArg = entryPoint<JliPreprocessArg>(jli, "JLI_PreprocessArg");
    const auto memFree = entryPoint<JliMemFree>(jli, "JLI_MemFree");
    // All three are needed together: what the helper allocates has to go back through the same
    // runtime's JLI_MemFree, not through this program's own allocator.
    if (!initArgProcessing || !preprocessArg || !memFree) {
        diag::logMessage(L"did not find all list functions %p %p %p", reinterpret_cast<void*>(initArgProcessing),
                         reinterpret_cast<void*>(preprocessArg), reinterpret_cast<void*>(memFree));
        return;
    }
    // Placed behind the lookups, so an unreadable file ends the launch only when the helper would
    // really run.
    requireReadableArgumentFiles(options);
    // Sets the helper's parsing state and must precede the first JLI_PreprocessArg call. The
    // second argument leaves argument file expansion switched on.
    initArgProcessing(options.empty() ? JNI_FALSE : JNI_TRUE, JNI_FALSE);
    std::vector<std::string> expanded;
    for (const std::string& option : options) {
        JliList* list = preprocessArg(option.c_str(), JNI_TRUE);
        // No list means that there was nothing to expand, and the option is kept unchanged.
        if (!list) {
            expanded.push_back(option);
            continue;
        }
        for (size_t i = 0; i < list->size; ++i) {
            // A null element becomes an empty text, which fillInitArguments later removes.
            expanded.emplace_back(list->elements[i] ? list->elements[i] : "");
            memFree(list->elements[i]);  // copied: the launcher keeps none of the runtime's memory
        }
        memFree(list->elements);
        memFree(list);
    }
    options = std::move(expanded);
    // An argument file may hold "--add-opens" and its value as two elements, which the merge in
    // assembleOptionList could not see yet.
    mergeModuleOptions(options);
}

// A hook option: its name as the option text and the function as extra
// information. The option array is rebuilt, since option texts may move.
void addHookOption(JvmInitArguments& init, const char* name, void* function) {
    // Saved by index, because the rebuild below clears extraInfo and a hook added earlier would be
    // lost.
    std::vector<void*> extras;
    for (const JavaVMOption& option : init.options) extras.push_back(option.extraInfo);
    init.optionTexts.emplace_back(name);
    extras.push_back(function);
    init.options.assign(init.optionTexts.size(), JavaVMOption{});
    for (size_t i = 0; i < init.optionTexts.size(); ++i) {
        // Every pointer is fetched anew: growing the vector can move the strings, and a short text
        // lives inside its string object.
        init.options[i].optionString = init.optionTexts[i].data();
        init.options[i].extraInfo = extras[i];
    }
    init.args.nOptions = jint(init.options.size());
    init.args.options = init.options.data();
}

// Expects init arguments that are already filled. The hook is the last option, hence the logged
// index of count minus one.
void addExitHook(JvmInitArguments& init, JvmExitHook hook) {
    addHookOption(init, "exit", reinterpret_cast<void*>(hook));
    diag::logMessage(L"vmoption %d: exit hook", init.args.nOptions - 1);
}

void addAbortHook(JvmInitArguments& init, JvmAbortHook hook) {
    addHookOption(init, "abort", reinterpret_cast<void*>(hook));
    diag::logMessage(L"vmoption %d: abort hook", init.args.nOptions - 1);
}

// Starts from scratch, dropping earlier options and hooks. The pointers refer to the strings in
// optionTexts, so changing that vector or copying the structure afterwards requires setting them
// again, as addHookOption does.
void fillInitArguments(std::vector<std::string> options, JvmInitArguments& init) {
    options.erase(std::remove(options.begin(), options.end(), std::string()), options.end());
    init.optionTexts = std::move(options);
    init.options.assign(init.optionTexts.size(), JavaVMOption{});
    for (size_t i = 0; i < init.optionTexts.size(); ++i) {
        init.options[i].optionString = init.optionTexts[i].data();
        init.options[i].extraInfo = nullptr;
    }
    init.args.version = kJniVersion;
    // Lets the JVM start although it does not know some "-X" option, for instance one meant for
    // another JVM.
    init.args.ignoreUnrecognized = JNI_TRUE;
    init.args.nOptions = jint(init.options.size());
    init.args.options = init.options.data();
    diag::logMessage(L"vmoption count %d", init.args.nOptions);
    for (size_t i = 0; i < init.optionTexts.size(); ++i) diag::logMessage(L"vmoption %d: %S", i, init.optionTexts[i]);
}

}  // namespace runko::launch
