// The program's start-up check, run as a process: beside a Tools folder that lacks one file (or
// beside none) it shows one "Error" box naming what is missing, no main window, and ends with code 1
// once the box is closed. Single-threaded, so that it also runs where the 32-bit build is emulated.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "../pipeline/test_support.h"

namespace {

using namespace pipeline_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program under test; the build gives its path on this machine, reached through Wine's Z: drive.
std::wstring program_path() {
    std::wstring path = from_ansi(TARNWICK_PROGRAM_PATH);
    if (!path.empty() && path.front() == L'/')
        path = L"Z:" + path;
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

const std::string kMakeSure = "\r\nMake sure you have this file in Tools directory !";

struct MissingCase {
    const char* name;
    const wchar_t* missing; // nullptr: no Tools folder at all
    std::string box_text;
};

void PrintTo(const MissingCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

class StartupCheck : public testing::TestWithParam<MissingCase> {};

struct WindowSearch {
    DWORD process_id;
    const wchar_t* window_class;
    bool found;
};

BOOL CALLBACK match_window(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (owner == search.process_id && IsWindowVisible(window) && std::wstring(name) == search.window_class) {
        search.found = true;
        return FALSE;
    }
    return TRUE;
}

bool has_visible_window_of_class(DWORD process_id, const wchar_t* window_class) {
    WindowSearch search{process_id, window_class, false};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_P(StartupCheck, NamesTheMissingFileInOneErrorBoxAndEndsWithCodeOne) {
    const MissingCase& c = GetParam();
    ScratchFolder scratch(L"win32-startup");
    const std::wstring program = scratch.path() + L"tarnwick.exe";
    ASSERT_TRUE(CopyFileW(program_path().c_str(), program.c_str(), FALSE)) << to_utf8(program_path());
    if (c.missing != nullptr) {
        fs::create_directories(fs::path(scratch.path() + L"Tools"));
        for (const wchar_t* name : {L"vorlix.exe", L"bexil.exe", L"mkisofs.exe", L"cygwin1.dll"}) {
            if (std::wstring(name) != c.missing)
                write_file_bytes(scratch.path() + L"Tools\\" + name, "tool");
        }
    }

    ChildProcess started(L"\"" + program + L"\"", scratch.path());
    const HWND box = wait_for_error_box(started.id(), 90s);
    ASSERT_NE(box, nullptr) << "no Error box";
    EXPECT_EQ(box_text(box), c.box_text);
    EXPECT_FALSE(has_visible_window_of_class(started.id(), L"TarnwickMainForm")) << "the main window opened";
    press_ok(box);
    EXPECT_EQ(started.wait(60s), std::optional<DWORD>(1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupCheck,
    testing::Values(MissingCase{"no_tools_folder", nullptr, "Tools directory not found !"},
                    MissingCase{"no_converter", L"vorlix.exe", "File vorlix.exe not found !" + kMakeSure},
                    MissingCase{"no_injector", L"bexil.exe", "File bexil.exe not found !" + kMakeSure},
                    MissingCase{"no_mkisofs", L"mkisofs.exe", "File mkisofs.exe not found !" + kMakeSure},
                    MissingCase{"no_runtime", L"cygwin1.dll", "File cygwin1.dll not found !" + kMakeSure}),
    [](const testing::TestParamInfo<MissingCase>& param_info) { return std::string(param_info.param.name); });

} // namespace
