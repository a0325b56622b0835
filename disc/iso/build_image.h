// One image from the pathspecs of a command line: check, read and merge, lay out, write beside
// the destination, rename into place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_layout.h"
#include "image_writer.h"
#include "sort_weights.h"
#include "source_set.h"

namespace disc::iso {

struct BuildRequest {
    std::vector<Pathspec> sources;
    SourceSetOptions source_options; // its output and warn are taken from here
    std::vector<std::string> input_files; // files read besides the sources (-G, -sort): never the output
    std::string output;                   // "-": standard output; empty when only the size is wanted
    VolumeInfo volume;
    ImageSettings settings;
    SortWeights sort;
    bool size_only = false; // lay out, write nothing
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
    std::uint32_t links = 0;         // symbolic links kept as links
    std::uint32_t names_sharing = 0; // names of hard-linked files whose data another name holds
    std::uint32_t session_start = 0;
    std::vector<RenamedEntry> renamed; // the primary tree's, then Joliet's, each in path-table order
    std::vector<MovedFolder> moved;
};

// Everything that can be checked before the output is touched: volume texts, that every source
// exists, and the output target (not a folder, in a folder that exists, and, when a file is there
// already, not one of the inputs, and inside a source folder only when it is an ISO 9660 image:
// the output of an earlier run, replaced and left out of the new one); standard output must not
// be a terminal. Throws disc::Error.
void check_request(const BuildRequest& request);

// Throws disc::Error naming the file and the reason; nothing is left at `output`'s side then.
BuildSummary build_image(const BuildRequest& request);

} // namespace disc::iso
