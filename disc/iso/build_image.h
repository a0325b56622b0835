// One image from one folder: scan, lay out, write beside the destination, rename into place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_layout.h"

namespace disc::iso {

struct BuildRequest {
    std::string source;
    std::string output;
    std::string volume_name;
    std::int64_t volume_date = 0;
    ImageSettings settings;
    std::function<void(const std::string&)> warn;     // one line per skipped entry
    std::function<void(std::uint64_t, std::uint64_t)> progress; // data bytes just written, total data bytes
};

enum class TreeView { primary, joliet };

// A file or folder recorded under a name that is not its own: cut to the length limit, or
// numbered to stay unique in its folder.
struct RenamedEntry {
    std::string path;      // the source's path
    std::string name;      // as recorded in `view`, in UTF-8 (no ";1")
    TreeView view = TreeView::primary;
    bool numbered = false; // a number was put in (the name may have been cut as well)
};

// A folder deeper than ISO 9660 allows, moved in the primary tree under rr_moved
// (Rock Ridge readers still show it in its place).
struct MovedFolder {
    std::string path;     // the source's path
    std::string moved_to; // its path in the primary tree, "/RR_MOVED/NAME"
};

struct BuildSummary {
    std::uint32_t sectors = 0;
    std::uint64_t bytes = 0;
    std::uint32_t files = 0;
    std::uint32_t directories = 0;
    std::uint32_t session_start = 0;
    std::vector<RenamedEntry> renamed; // the primary tree's, then Joliet's, each in path-table order
    std::vector<MovedFolder> moved;
};

// Throws disc::Error naming the file and the reason; nothing is left at `output`'s side then.
BuildSummary build_image(const BuildRequest& request);

} // namespace disc::iso
