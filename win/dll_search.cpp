#include "win/dll_search.h"

#include <windows.h>

#include <string>

namespace win {

namespace {

// Loaded by name, later, by system code on the program's behalf; not among the known DLLs.
constexpr const wchar_t* kLoadedByNameLater[] = {L"msimg32.dll"};

bool set_default_dll_directories_to_system_folder() noexcept {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    // kernel32 is mapped into every process before any of its code runs.
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel32 != nullptr ? GetProcAddress(kernel32, "SetDefaultDllDirectories") : nullptr;
    // Through void (*)(), which converts to any function type without a warning.
    const auto set_default_dll_directories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
    return set_default_dll_directories != nullptr && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

// Loaded for the life of the process: nothing here is ever freed.
void load_from_system_folder(const wchar_t* name) noexcept {
    wchar_t folder[MAX_PATH]{};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    try {
        const std::wstring path = std::wstring(folder, length) + L"\\" + name;
        LoadLibraryW(path.c_str());
    } catch (...) {
        // Out of memory this early: the limit set above still holds.
    }
}

} // namespace

bool limit_dll_search_to_system_folder() noexcept {
    const bool limited = set_default_dll_directories_to_system_folder();
    if (!limited)
        SetDllDirectoryW(L"");
    for (const wchar_t* name : kLoadedByNameLater)
        load_from_system_folder(name);
    return limited;
}

} // namespace win
