// Whether two paths name one file, whatever their spelling (relative, with "..", a link, another
// case on Windows), and whether a path may be replaced by an output.
#pragma once

#include <string>

namespace scramble_tool {

// True when both paths exist and are the same file on the same volume.
[[nodiscard]] bool same_file(const std::string& first, const std::string& second);

// Throws disc::Error when `path` exists and is not a regular file (a folder, a device, a pipe),
// which an output file must never replace.
void check_output_destination(const std::string& path);

} // namespace scramble_tool
