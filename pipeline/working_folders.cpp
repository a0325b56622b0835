#include "pipeline/working_folders.h"

#include <windows.h>

#include <vector>

#include "win/application.h"

namespace pipeline {
namespace {

// GetTempPathA is given room for 260 characters and the terminator.
constexpr DWORD kTempPathBuffer = 261;

std::string up_to_first_nul(const char* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != '\0')
        ++length;
    return std::string(text, length);
}

} // namespace

std::string tools_folder_of(std::string_view exe_name) {
    const std::size_t last = exe_name.find_last_of("\\:");
    std::string folder(last == std::string_view::npos ? std::string_view() : exe_name.substr(0, last + 1));
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + "Tools\\";
}

std::string ToolsFolder() {
    return tools_folder_of(win::Application::instance().exe_name());
}

std::string ExpandLongPath(const std::string& path) {
    const DWORD needed = GetLongPathNameA(path.c_str(), nullptr, 0);
    if (needed == 0)
        return path;
    std::vector<char> buffer(needed + 1, '\0');
    const DWORD length = GetLongPathNameA(path.c_str(), buffer.data(), needed);
    // 0: failed; `needed` or more: the path changed between the two calls.
    if (length == 0 || length >= needed)
        return path;
    std::string expanded = up_to_first_nul(buffer.data(), length);
    if (expanded.size() > kLongPathLimit)
        return path; // cutting would name another folder
    return expanded;
}

std::string TempFolder() {
    char buffer[kTempPathBuffer] = {};
    const DWORD length = GetTempPathA(kTempPathBuffer, buffer);
    // 0: no temp folder; more than the buffer: the path did not fit and the buffer holds nothing.
    if (length == 0 || length >= kTempPathBuffer)
        return {};
    std::string folder = ExpandLongPath(up_to_first_nul(buffer, length));
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

} // namespace pipeline
