// Reads a folder tree into memory: names, sizes, times and attributes, no file data.
#pragma once

#include <functional>
#include <string>

#include "source_tree.h"

namespace disc::iso {

// What becomes of a symbolic link (on Windows: a link, junction or other reparse point).
enum class LinkHandling {
    record,    // kept as a link, with a warning (what a console sees); Windows cannot: left out
    leave_out, // left out with a warning (an image without Rock Ridge cannot hold a link)
    follow,    // -f: what it points to goes in under its name; loops and dangling links are errors
};

struct ScanOptions {
    // A file never taken into the tree (the image being written, when it lies inside the source).
    std::string exclude_path;
    // Receives one line for each entry that is left out (special files, reparse points) and each
    // link kept as a link.
    std::function<void(const std::string&)> warn;
    LinkHandling links = LinkHandling::record;
    // Entries the user leaves out (by name, or by the path formed from the root's): asked before
    // anything else is read about them, so an excluded folder is never listed. Asked from
    // several threads at once when `threads` is more than 1.
    std::function<bool(const std::string& name, const std::string& path)> leave_out;
    // Folders listed on this many threads (1: on the calling thread only); the tree, the warnings
    // and the error met first are those of a scan on one thread.
    unsigned threads = 1;
};

// Throws disc::Error naming the folder when it is missing or cannot be listed, and, when links
// are followed, naming a link that leads nowhere or to a folder above it.
[[nodiscard]] SourceNode scan_tree(const std::string& root_path, const ScanOptions& options);

// One file named on the command line (followed when it is a link): a file node named after the
// path's last component. Throws disc::Error naming it when it is missing or not a regular file.
[[nodiscard]] SourceNode scan_file(const std::string& path);

// Joins a folder path and a name with the platform's separator.
[[nodiscard]] std::string join_path(const std::string& folder, const std::string& name);

} // namespace disc::iso
