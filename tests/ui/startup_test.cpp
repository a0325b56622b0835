// The program started as a process, beside tools folders that are complete or lack one thing.
#include "support/dialog_watcher.h"
#include "support/form_fixture.h"
#include "ui/main_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A file of the build: the build gives its path on this machine, reached through Wine's Z: drive.
std::string build_path(std::string path) {
    // An absolute POSIX path gets Wine's Z: drive in front, then every slash becomes a backslash:
    // /build/x.exe becomes Z:\build\x.exe. A relative path only has its slashes turned, and an
    // empty one is returned unchanged.
    if (!path.empty() && path.front() == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// The program under test.
std::string program_path() { return build_path(TARNWICK_PROGRAM_PATH); }

// How prepare lays out the tools folder: all four files, no folder, an empty folder, one file left
// out, or one file replaced by a folder of the same name.
enum class ToolsFolder { complete, absent, empty, missing_one, folder_instead };

struct StartupCase {
    const char* name;
    ToolsFolder tools;
    const char* odd_one = ""; // the tool missing, or replaced by a folder
    const char* box_text = nullptr; // nullptr: no box, the main window opens
};

// Appended only to boxes whose text starts with "File ".
const std::string kMakeSure = "\r\nMake sure you have this file in Tools directory !";

// The first case is the complete folder, which the planted DLL test reuses. The empty folder
// expects the same box as a missing vorlix.exe.
const StartupCase kCases[] = {
    {"complete", ToolsFolder::complete},
    {"no tools folder", ToolsFolder::absent, "", "Tools directory not found !"},
    {"empty tools folder", ToolsFolder::empty, "", "File vorlix.exe not found !"},
    {"no converter", ToolsFolder::missing_one, "vorlix.exe", "File vorlix.exe not found !"},
    {"no injector", ToolsFolder::missing_one, "bexil.exe", "File bexil.exe not found !"},
    {"no mkisofs", ToolsFolder::missing_one, "mkisofs.exe", "File mkisofs.exe not found !"},
    {"no runtime", ToolsFolder::missing_one, "cygwin1.dll", "File cygwin1.dll not found !"},
    {"folder named mkisofs.exe", ToolsFolder::folder_instead, "mkisofs.exe", "File mkisofs.exe not found !"},
};

// A folder with a copy of the program and the case's tools folder beside it.
std::string prepare(const StartupCase& c, int index) {
    // The process id and case index keep each case's folder apart from other cases and other test
    // runs; base ends with a backslash.
    const std::string base = test_support::long_temp_folder() + "tarnwick-startup-" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(index) + "\\";
    // Results are not checked, so a folder left by an earlier run is simply reused.
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA((base + "temp").c_str(), nullptr);
    // FALSE lets the copy overwrite an existing file; a failed copy is recorded but preparation
    // goes on.
    EXPECT_TRUE(CopyFileA(program_path().c_str(), (base + "tarnwick.exe").c_str(), FALSE)) << program_path();
    if (c.tools == ToolsFolder::absent) {
        return base;
    }
    const std::string tools = base + "Tools\\";
    CreateDirectoryA(tools.c_str(), nullptr);
    if (c.tools == ToolsFolder::empty) {
        return base;
    }
    for (const char* name : {"vorlix.exe", "bexil.exe", "mkisofs.exe", "cygwin1.dll"}) {
        if (std::string(name) == c.odd_one) {
            if (c.tools == ToolsFolder::folder_instead) {
                CreateDirectoryA((tools + name).c_str(), nullptr);
            }
            continue;
        }
        // Each tool is a small text file; only which names are present differs between cases.
        std::ofstream(tools + name, std::ios::binary) << "tool";
    }
    return base;
}

std::string environment_variable(const char* name) {
    char value[MAX_PATH]{};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    // A zero length means unset, and a length of MAX_PATH or more is the size a too-small buffer
    // would need; both give an empty string, which run_program treats as unset.
    return length > 0 && length < MAX_PATH ? std::string(value, length) : std::string();
}

struct Outcome {
    std::vector<test_support::SeenDialog> boxes;
    bool main_window_shown = false;
    std::string ip_bin;
    std::string iso;
    // Stays STILL_ACTIVE only when the program could not be started.
    DWORD exit_code = STILL_ACTIVE;
};

Outcome run_program(const std::string& base) {
    // The program's temp folder is one we know: TMP and TEMP are inherited.
    const std::string temp = base + "temp";
    const std::string previous_tmp = environment_variable("TMP");
    const std::string previous_temp = environment_variable("TEMP");
    // Set before CreateProcessA, which is given no environment and so copies this process's, and
    // put back right after so the test process is unchanged; an empty previous value removes the
    // variable.
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The path is quoted because it may hold spaces, and passed through data() because
    // CreateProcessA may write into the command line buffer. The program starts in base.
    std::string command = "\"" + base + "tarnwick.exe\"";
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, base.c_str(),
                                        &startup, &process);
    SetEnvironmentVariableA("TMP", previous_tmp.empty() ? nullptr : previous_tmp.c_str());
    SetEnvironmentVariableA("TEMP", previous_temp.empty() ? nullptr : previous_temp.c_str());
    Outcome outcome;
    if (started == FALSE) {
        ADD_FAILURE() << "cannot start " << command;
        return outcome;
    }
    // Only windows of the started process are watched, and each box it shows is dismissed with OK.
    test_support::DialogWatcher watcher({.process_id = process.dwProcessId, .dismiss_command = IDOK});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Polls every 100 ms until the process ends or 60 seconds pass.
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
        const auto windows = test_support::visible_windows(process.dwProcessId, ui::kMainFormClass);
        if (!windows.empty() && !outcome.main_window_shown) {
            outcome.main_window_shown = true;
            // The fields are read only once, on the first sighting and after a short pause;
            // BitBtn3 is then clicked by a posted message, so the test never waits on the
            // program's message handling.
            std::this_thread::sleep_for(300ms);
            outcome.ip_bin = test_support::text_of(GetDlgItem(windows[0], ui::main_id::eIpBin));
            outcome.iso = test_support::text_of(GetDlgItem(windows[0], ui::main_id::eISO));
            PostMessageA(GetDlgItem(windows[0], ui::main_id::BitBtn3), BM_CLICK, 0, 0);
        }
    }
    // Still running at the deadline: killed with code 99 and counted as a failure.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
        ADD_FAILURE() << "the program did not end";
    }
    GetExitCodeProcess(process.hProcess, &outcome.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Finished only after the process has ended, so every box it showed is in the list.
    outcome.boxes = watcher.finish();
    return outcome;
}

TEST(Startup, ToolSetDecidesBetweenTheWindowAndOneErrorBox) {
    int index = 0;
    for (const StartupCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string base = prepare(c, index++);
        const Outcome outcome = run_program(base);
        std::error_code ignored;
        // The folder is removed before the checks, so a failing ASSERT, which leaves the test,
        // cannot leave it behind.
        std::filesystem::remove_all(base, ignored);
        if (c.box_text == nullptr) {
            EXPECT_TRUE(outcome.main_window_shown);
            EXPECT_TRUE(outcome.boxes.empty());
            EXPECT_EQ(outcome.ip_bin, base + "Tools\\IP.BIN");
            EXPECT_EQ(outcome.iso, base + "temp\\data.iso");
            EXPECT_EQ(outcome.exit_code, 0U) << "Exit ends the program with code 0";
            continue;
        }
        // rfind at 0 is a starts-with test: "File bexil.exe not found !" gets kMakeSure added,
        // "Tools directory not found !" does not.
        const std::string expected =
            std::string(c.box_text) + (std::string(c.box_text).rfind("File ", 0) == 0 ? kMakeSure : "");
        ASSERT_EQ(outcome.boxes.size(), 1U) << "exactly one box";
        EXPECT_EQ(outcome.boxes[0].caption, "Error");
        EXPECT_FALSE(outcome.boxes[0].texts.empty());
        bool text_found = false;
        // The box passes if any one of its texts matches in full.
        for (const std::string& text : outcome.boxes[0].texts) {
            text_found = text_found || text == expected;
        }
        EXPECT_TRUE(text_found) << "the box does not say: " << expected;
        EXPECT_FALSE(outcome.main_window_shown);
        EXPECT_EQ(outcome.exit_code, 1U);
    }
}

// The markers the planted DLL leaves ("<its name as loaded>.ran"), whatever the case of the name.
std::vector<std::string> planted_dll_markers(const std::string& folder) {
    std::vector<std::string> markers;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // name.size() > 4 leaves at least one character before the ".ran" suffix, which _stricmp
        // compares without regard to case.
        if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".ran") == 0) {
            markers.push_back(name);
        }
    }
    return markers;
}

DWORD run_to_the_end(const std::string& program, const std::string& folder) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + program + "\"";
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                       &process) == FALSE) {
        ADD_FAILURE() << "cannot start " << command;
        return STILL_ACTIVE;
    }
    // A program still running after 60 seconds is killed with code 99; STILL_ACTIVE is returned
    // when it cannot be started.
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Wine takes msimg32.dll from the program's folder before its own here (the test's environment
// says msimg32=n,b, which Wine reads when a process starts), as Windows does for every DLL that is
// not one of its known DLLs.
TEST(Startup, ADllPlantedBesideTheProgramDoesNotRun) {
    // Index 100 keeps this folder apart from the loop's case folders.
    const std::string base = prepare(kCases[0], 100);
    ASSERT_TRUE(CopyFileA(build_path(TARNWICK_PLANTED_DLL).c_str(), (base + "msimg32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(build_path(TARNWICK_PLANTING_CONTROL).c_str(), (base + "control.exe").c_str(), FALSE));

    // The fixture shows the fault: a program that imports msimg32.dll runs the planted one.
    EXPECT_EQ(run_to_the_end(base + "control.exe", base), 0U);
    // Exactly one marker proves a copied msimg32.dll does load in this environment, so the empty
    // check at the end means something; the markers are then deleted so only the program's run can
    // leave one.
    ASSERT_EQ(planted_dll_markers(base).size(), 1U) << "the planted DLL did not run beside a program importing it";
    for (const std::string& marker : planted_dll_markers(base)) {
        DeleteFileA((base + marker).c_str());
    }

    // The program opens its window, ends by Exit, and no code of the planted DLL ran.
    const Outcome outcome = run_program(base);
    EXPECT_TRUE(outcome.main_window_shown);
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_TRUE(planted_dll_markers(base).empty()) << "the planted msimg32.dll ran inside the program";
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

} // namespace
