/*
 * Checks at start-up that the tools folder beside the executable exists and holds each file of
 * RequiredTools, in list order, stopping at the first miss. A miss shows an error box owned by the
 * main window and ends the process with exit code 1 through the application object.
 */
#include "pipeline/tool_check.h"

#include <windows.h>

#include "pipeline/required_tools.h"
#include "pipeline/working_folders.h"
#include "win/application.h"

namespace pipeline {
namespace {

bool folder_exists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A failed attribute query counts as absent, and a directory carrying a tool's name does not count
// as the file.
bool file_exists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

[[noreturn]] void refuse_to_run(const std::string& text) {
    ShowBox(text, "Error", MB_ICONERROR);
    win::Application::instance().terminate(1);
}

} // namespace

int ShowBox(const std::string& text, const std::string& caption, unsigned flags) {
    const HWND owner = win::Application::instance().main_window_handle();
    return MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

void VerifyTools() {
    const std::string tools = ToolsFolder();
    if (!folder_exists(tools))
        refuse_to_run("Tools directory not found !");
    for (const std::string_view name : RequiredTools) {
        if (!file_exists(tools + std::string(name)))
            refuse_to_run("File " + std::string(name) +
                          " not found !\r\nMake sure you have this file in Tools directory !");
    }
}

} // namespace pipeline
