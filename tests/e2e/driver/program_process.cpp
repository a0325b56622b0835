/*
 * Starts the program under test with a private TEMP and TMP, then watches it through its process
 * handle. The constructor builds a fresh environment block and starts the executable in its own
 * folder. wait_for_main_window polls the window list until the process shows a visible top-level
 * window with no owner, and wait_for_exit and terminate wait on the same handle.
 * descendant_processes takes one process snapshot and walks each matching process's parent chain
 * toward the given ancestor.
 */
#include "program_process.h"

#include <tlhelp32.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "common/error.h"
#include "common/utf8.h"

namespace e2e {
namespace {

// The current environment block with TEMP and TMP replaced.
std::wstring environment_with_temp(const std::wstring& temp_folder) {
    std::wstring block;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(GetEnvironmentStringsW(),
                                                                              &FreeEnvironmentStringsW);
    if (strings) {
        // The block is a run of NUL-terminated entries ended by an empty one. TEMP and TMP entries
        // are skipped whatever their case, so the two appended below are the only ones.
        for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
            if (_wcsnicmp(entry, L"TEMP=", 5) == 0 || _wcsnicmp(entry, L"TMP=", 4) == 0)
                continue;
            block += entry;
            block += L'\0';
        }
    }
    block += L"TEMP=" + temp_folder + L'\0';
    block += L"TMP=" + temp_folder + L'\0';
    // This extra NUL ends the block, which must finish with two NULs in a row for CreateProcessW
    // with CREATE_UNICODE_ENVIRONMENT.
    block += L'\0';
    return block;
}

// Passed to the callback through the LPARAM of EnumWindows; found stays null when no window
// matches.
struct WindowSearch {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK match_main_window(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    // Returning FALSE stops the enumeration at the first match, so among several qualifying
    // windows the one listed first wins.
    if (owner_process == search.process_id && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

ProgramProcess::ProgramProcess(const std::wstring& exe, const std::wstring& temp_folder) {
    const std::size_t slash = exe.find_last_of(L"\\/");
    // A bare file name with no slash gets "." as its working folder, the driver's own current
    // folder.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : exe.substr(0, slash);
    // The quotes keep a path with spaces as one argument.
    std::wstring command_line = L"\"" + exe + L"\"";
    std::wstring environment = environment_with_temp(temp_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.c_str(), &startup, &info))
        throw disc::Error("cannot start " + disc::narrow(exe) + ": " + disc::last_system_error());
    process_.reset(info.hProcess);
    // The thread handle is not needed; this local closes it when the constructor ends.
    KernelHandle thread(info.hThread);
    id_ = info.dwProcessId;
    // Waits up to 10 seconds for the program to become idle after start-up; the result is not
    // checked, so a timeout just moves on.
    WaitForInputIdle(process_.get(), 10000);
}

HWND ProgramProcess::wait_for_main_window(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        WindowSearch search{id_, nullptr};
        EnumWindows(match_main_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || std::chrono::steady_clock::now() >= deadline)
            return search.found;
        // The 50 ms wait is the poll interval, and it ends the search with null as soon as the
        // process exits without a window.
        if (WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0)
            return nullptr;
    }
}

std::optional<DWORD> ProgramProcess::wait_for_exit(std::chrono::milliseconds timeout) const {
    // A zero timeout only checks the state. The exit code is read only once the handle is
    // signalled.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

void ProgramProcess::terminate() const {
    TerminateProcess(process_.get(), 1);
    // TerminateProcess does not wait for the end, so this waits up to 10 seconds for the process
    // to go before returning.
    WaitForSingleObject(process_.get(), 10000);
}

std::vector<DWORD> descendant_processes(DWORD ancestor, const std::wstring& exe_name) {
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        throw disc::Error("cannot list processes: " + disc::last_system_error());
    // The first pass records every parent from a single snapshot, and the second looks only at
    // name matches, so a parent listed after its child is still found.
    std::map<DWORD, DWORD> parent_of;
    std::vector<std::pair<DWORD, bool>> listed; // id, name matches
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        parent_of[entry.th32ProcessID] = entry.th32ParentProcessID;
        listed.emplace_back(entry.th32ProcessID, _wcsicmp(entry.szExeFile, exe_name.c_str()) == 0);
    }
    std::vector<DWORD> matches;
    for (const auto& [id, name_matches] : listed) {
        if (!name_matches)
            continue;
        // Walk up at most a few generations; ids can be reused, so the walk is bounded.
        DWORD current = id;
        for (int generation = 0; generation < 8; ++generation) {
            const auto parent = parent_of.find(current);
            // The walk stops at an unknown parent, a parent id of zero, or a process listed as its
            // own parent. Example: cmd 300 with parent 200, whose parent is ancestor 100, matches
            // on the second step.
            if (parent == parent_of.end() || parent->second == 0 || parent->second == current)
                break;
            if (parent->second == ancestor) {
                matches.push_back(id);
                break;
            }
            current = parent->second;
        }
    }
    return matches;
}

} // namespace e2e
