// The program's first step: every later DLL load searches the system folder only, so a DLL left
// in the current folder (or the program's own) under a name the program or system code asks for
// is never loaded. Its own test program, since the step changes the whole process.
#include "win/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The build gives the planted DLL's path on this machine, reached through Wine's Z: drive.
fs::path planted_dll_path() {
    std::string path = TARNWICK_PLANTED_DLL;
    if (!path.empty() && path.front() == '/')
        path = "Z:" + path;
    return fs::path(path).make_preferred();
}

std::wstring module_path(HMODULE module) {
    wchar_t path[MAX_PATH]{};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH]{};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

bool starts_with_folder(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()),
                                                               folder.c_str(), static_cast<int>(folder.size()),
                                                               TRUE) == CSTR_EQUAL &&
           path[folder.size()] == L'\\';
}

TEST(DllSearch, OnlyTheSystemFolderAfterTheFirstStep) {
    // A planted DLL under a name no system DLL has, in a folder of its own made the current one.
    wchar_t temp[MAX_PATH]{};
    GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / (L"tarnwick-dll-search-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path planted = folder / L"tarnwick-planted.dll";
    fs::copy_file(planted_dll_path(), planted, fs::copy_options::overwrite_existing);
    wchar_t previous[MAX_PATH]{};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));

    // Before the step the current folder is searched: the fixture can show the fault.
    const HMODULE before = LoadLibraryW(L"tarnwick-planted.dll");
    ASSERT_NE(before, nullptr) << "the planted DLL is not found before the search is limited";
    FreeLibrary(before);
    fs::remove(folder / L"tarnwick-planted.dll.ran");

    EXPECT_TRUE(win::limit_dll_search_to_system_folder()) << "SetDefaultDllDirectories is missing or failed";
    const HMODULE after = LoadLibraryW(L"tarnwick-planted.dll");
    EXPECT_EQ(after, nullptr) << "loaded from " << fs::path(module_path(after)).string();
    EXPECT_FALSE(fs::exists(folder / L"tarnwick-planted.dll.ran"));
    if (after != nullptr)
        FreeLibrary(after);

    // What system code loads by name later is already there, from the system folder.
    const HMODULE msimg32 = GetModuleHandleW(L"msimg32.dll");
    ASSERT_NE(msimg32, nullptr);
    EXPECT_TRUE(starts_with_folder(module_path(msimg32), system_folder()))
        << fs::path(module_path(msimg32)).string();

    SetCurrentDirectoryW(previous);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
