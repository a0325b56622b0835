// What goes into the image: the pathspecs of the command line, read and merged into one tree.
// A folder's contents are merged into the root (or, as a graft point IMAGE/PATH=DISK/PATH, into
// the folder IMAGE/PATH); a file goes into the root under its own name (or to IMAGE/PATH).
// Folders that meet at the same place are merged; any other two entries of one name are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "name_charset.h"
#include "source_tree.h"
#include "tree_scan.h"

namespace disc::iso {

struct Pathspec {
    std::vector<std::string> image_folder; // where in the image it goes (empty: the root)
    std::string image_name; // its name there; empty: a file keeps its own, a folder's contents are merged
    std::string disk_path;
};

// With graft points, the argument is split at the first '=' not escaped by '\' ("\=" and "\\"
// stand for '=' and '\'). Throws disc::Error for an image path that climbs out with "..".
[[nodiscard]] Pathspec parse_pathspec(std::string_view argument, bool graft_points);

// -dir-mode, -file-mode, -new-dir-mode, -uid, -gid: what replaces the attributes read from disk
// (after -r, which they override).
struct AttributeOverrides {
    std::optional<std::uint32_t> directory_mode;      // permission bits of folders read from disk
    std::optional<std::uint32_t> file_mode;           // of files read from disk
    std::optional<std::uint32_t> made_directory_mode; // of folders that only graft points make
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
};

struct SourceSetOptions {
    // Globs matched against each entry's name, and against its path (as formed from the pathspec,
    // "cd_root/obj") only when they hold a '/'.
    std::vector<std::string> excludes;
    std::string output;                // never taken into the tree, whatever path reaches it
    LinkHandling links = LinkHandling::record;
    unsigned scan_threads = 1;         // folders listed on this many threads (ScanOptions::threads)
    bool rationalize = false;          // owners 0, modes readable by all and read-only
    AttributeOverrides overrides;
    NameCharset charset = NameCharset::utf8;
    std::int64_t made_date = 0;        // the date of folders that only graft points make
    std::function<void(const std::string&)> warn;
};

// -exclude-list FILE: one glob a line, taken as it is (spaces too); lines may end in LF, CRLF or
// CR, and empty lines are skipped.
[[nodiscard]] std::vector<std::string> parse_pattern_list(std::string_view text);
// Reads and parses such a file; throws disc::Error naming it.
[[nodiscard]] std::vector<std::string> read_pattern_list(const std::string& path);

// Throws disc::Error naming the path for unreadable sources and for clashes.
[[nodiscard]] SourceNode gather_sources(const std::vector<Pathspec>& pathspecs, const SourceSetOptions& options);

// -r: owner and group 0; every read bit set, write bits and set-id/sticky bits cleared; any
// execute (search) bit set means all three.
[[nodiscard]] std::uint32_t rationalized_mode(std::uint32_t mode);

} // namespace disc::iso
