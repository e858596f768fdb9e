// startup_steps PACKAGED_EXE RESULTS_FILE
// Where the milliseconds of a packaged runko.exe /? go: runs the steps the
// launcher takes before it prints the usage line, once each as a fresh
// process does, on the given packaged executable's overlay, and appends one
// line to RESULTS_FILE with each step's duration in milliseconds (tab
// separated, in the order of stepNames()). launch_bench starts it many times
// and prints the median of each step.
#include <windows.h>

#include "startup_steps.h"

#include <cstdio>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/locale.h"
#include "core/overlay_internal.h"
#include "diag/console.h"
#include "env/environment.h"
#include "env/tempdir.h"
#include "platform/handles.h"

namespace {

using runko::bench::nowMs;

runko::platform::UniqueFile openForReading(const wchar_t* path) {
    return runko::platform::UniqueFile(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace runko;
    if (argc != 3) return 2;
    std::vector<double> ms;
    double mark = nowMs();
    const auto step = [&] {
        const double now = nowMs();
        ms.push_back(now - mark);
        mark = now;
    };
    env::useTempDirectoryForLog();
    step();
    {
        platform::UniqueFile file = openForReading(argv[1]);
        core::loadLaunchConfigFrom(file.get());
    }
    step();
    env::clearPrivateTempDir();
    step();
    double localeMs = 0;
    {
        platform::UniqueFile file = openForReading(argv[1]);
        core::loadMessageTablesFrom(file.get(), [&](std::string& code) {
            const double begin = nowMs();
            core::selectLocale(code);
            localeMs = nowMs() - begin;
        });
        core::applyErrorDisplayForExecutableKind();
    }
    step();
    ms.back() -= localeMs;
    ms.push_back(localeMs);
    if (core::configInt(core::Key::ReducePath) != 0) env::reducePath();
    step();
    if (core::configInt(core::Key::ClearJavaOptions) != 0) env::clearJavaOptionVariables();
    std::wstring directory;
    core::configWString(core::Key::WorkingDirectory, directory);
    step();
    std::vector<std::wstring> arguments;
    core::splitCommandLine(GetCommandLineW(), arguments);
    step();
    diag::printConsole(L"Usage: %s.exe /install | /uninstall | /stop | /start | /status | /run | /run-redirect\n",
                       std::wstring(L"runkobench"));
    step();

    FILE* out = _wfopen(argv[2], L"a");
    if (!out) return 1;
    for (size_t i = 0; i < ms.size(); ++i) std::fprintf(out, "%s%.4f", i ? "\t" : "", ms[i]);
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}
