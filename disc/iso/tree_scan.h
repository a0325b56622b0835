// Reads a folder tree into memory: names, sizes, times and attributes, no file data.
#pragma once

#include <functional>
#include <string>

#include "source_tree.h"

namespace disc::iso {

struct ScanOptions {
    // A file never taken into the tree (the image being written, when it lies inside the source).
    std::string exclude_path;
    // Receives one line for each entry that is left out (special files, reparse points).
    std::function<void(const std::string&)> warn;
    // Entries the user leaves out (by name, or by the path formed from the root's): asked before
    // anything else is read about them, so an excluded folder is never listed.
    std::function<bool(const std::string& name, const std::string& path)> leave_out;
};

// Throws disc::Error naming the folder when it is missing or cannot be listed.
// Symbolic links are recorded with their target, never followed.
[[nodiscard]] SourceNode scan_tree(const std::string& root_path, const ScanOptions& options);

// One file named on the command line (followed when it is a link): a file node named after the
// path's last component. Throws disc::Error naming it when it is missing or not a regular file.
[[nodiscard]] SourceNode scan_file(const std::string& path);

// Joins a folder path and a name with the platform's separator.
[[nodiscard]] std::string join_path(const std::string& folder, const std::string& name);

} // namespace disc::iso
