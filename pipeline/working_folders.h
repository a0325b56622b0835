// The tools folder beside the executable and the system's temp folder. Both are computed
// afresh on every call; folders are ANSI code page strings ending in "\".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pipeline {

// The longest long-name form ExpandLongPath accepts, in characters.
inline constexpr std::size_t kLongPathLimit = 260;

// "Tools\" in the folder of the running executable.
[[nodiscard]] std::string ToolsFolder();
// The temp folder in long-name form with a trailing "\", or "" when the system reports none.
[[nodiscard]] std::string TempFolder();
// The long-name form of `path`, or `path` unchanged when it cannot be expanded (it does not
// exist, or its long form is longer than kLongPathLimit characters).
[[nodiscard]] std::string ExpandLongPath(const std::string& path);

// The tools folder for an executable at `exe_name`: everything up to the last "\" or ":",
// a "\" added when missing, then "Tools\".
[[nodiscard]] std::string tools_folder_of(std::string_view exe_name);

} // namespace pipeline
