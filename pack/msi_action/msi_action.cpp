// runko-msi.dll: the custom action of the Windows Installer packages that
// runko-pack msi writes. It runs one service verb of the installed executable
// ("/install", "/uninstall", "/start") and writes what the executable prints
// into the installer's log, so that a failed installation says why in runko's
// own words. Windows Installer hands it, through CustomActionData,
// "check|VERB|PATH" or "ignore|VERB|PATH": a failing verb of a "check" action
// fails the installation (and shows the text in an interactive one).
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

#include "platform/handles.h"
#include "platform/spawn.h"

namespace {

using runko::platform::SpawnedProcess;
using runko::platform::SpawnFailure;
using runko::platform::SpawnRequest;

struct ActionData {
    bool failureFails = true;
    std::wstring verb, exe;
};

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    wchar_t empty[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return L"";
    std::wstring value(size + 1, L'\0');
    size = DWORD(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
    value.resize(size);
    return value;
}

bool parseActionData(const std::wstring& data, ActionData& action) {
    const size_t first = data.find(L'|');
    const size_t second = first == std::wstring::npos ? first : data.find(L'|', first + 1);
    if (second == std::wstring::npos) return false;
    const std::wstring mode = data.substr(0, first);
    if (mode != L"check" && mode != L"ignore") return false;
    action.failureFails = mode == L"check";
    action.verb = data.substr(first + 1, second - first - 1);
    action.exe = data.substr(second + 1);
    return !action.verb.empty() && !action.exe.empty();
}

// One message to the installer: written to its log; an error is also shown
// by an installation with a user interface. The text goes in as field 1 of
// the template "[1]", so that brackets in it are not read as properties.
int tell(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, text.c_str());
    return MsiProcessMessage(install, kind, record);
}

std::wstring widened(const std::string& bytes) {
    if (bytes.empty()) return L"";
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return text;
}

// Runs the verb; its exit code, or -1 when it could not start. Its output
// (standard output and error together) is in `output`.
int runVerb(const ActionData& action, std::string& output, DWORD& startError) {
    SpawnRequest request;
    request.commandLine = L"\"" + action.exe + L"\" " + action.verb;
    request.application = action.exe.c_str();
    request.creationFlags = CREATE_NO_WINDOW;
    SpawnedProcess child;
    SpawnFailure failure;
    if (!runko::platform::spawnWithPipes(request, child, failure)) {
        startError = failure.error;
        return -1;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(child.output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    WaitForSingleObject(child.process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.process.get(), &code);
    return int(code);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall RunkoRun(MSIHANDLE install) {
    ActionData action;
    const std::wstring data = property(install, L"CustomActionData");
    if (!parseActionData(data, action)) {
        tell(install, INSTALLMESSAGE_INFO, L"runko: the custom action got no \"check|VERB|PATH\": " + data);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring heading = L"runko: " + action.exe + L" " + action.verb;
    std::string output;
    DWORD startError = 0;
    const int code = runVerb(action, output, startError);
    if (code < 0) {
        const std::wstring text = heading + L": could not start it (error " + std::to_wstring(startError) + L")";
        tell(install, action.failureFails ? INSTALLMESSAGE_ERROR : INSTALLMESSAGE_INFO, text);
        return action.failureFails ? ERROR_INSTALL_FAILURE : ERROR_SUCCESS;
    }
    std::wstring printed = widened(output);
    while (!printed.empty() && (printed.back() == L'\n' || printed.back() == L'\r')) printed.pop_back();
    tell(install, INSTALLMESSAGE_INFO, heading + L": exit code " + std::to_wstring(code) + L"\n" + printed);
    if (code == 0 || !action.failureFails) return ERROR_SUCCESS;
    tell(install, INSTALLMESSAGE_ERROR, heading + L" failed (exit code " + std::to_wstring(code) + L"):\n" + printed);
    return ERROR_INSTALL_FAILURE;
}
