// The builder's command line. Our own script's line, `mkisofs -C last,next -V NAME -joliet -rock -l
// -o OUT SRC`, and the options people type to the usual ISO builders for the same job: -G for the
// system area, -r, exclusions, graft points, several sources, a sort file, -quiet, -v, -print-size,
// links followed, ISO levels, modes and owners. Options may come in any order; an option we do not
// implement is refused by name, and those that make no sense for this console's discs say why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "name_charset.h"
#include "source_set.h"

namespace disc::iso {

struct SessionPlacement {
    std::uint32_t previous_start = 0; // last: only checked, no earlier session is imported
    std::uint32_t start = 0;          // next: the disc sector of the image's first byte
};

// Texts for the primary and Joliet volume descriptors; absent ones keep our defaults.
struct DescriptorTexts {
    std::string system_id;
    std::string volume_set_id;
    std::string publisher_id;
    std::string preparer_id;
    bool application_given = false;
    std::string application_id;
};

struct CommandLine {
    bool help = false;
    bool version = false;
    SessionPlacement session;
    std::string volume_name;
    DescriptorTexts texts;
    bool joliet = false;
    bool rock_ridge = false;
    bool rationalize = false; // -r: owners 0, modes made readable and read-only
    bool long_names = false;
    int iso_level = 0;          // -iso-level 1..4; 0 when not given
    bool joliet_long = false;   // Joliet names of up to 103 characters
    bool no_relocation = false; // -D: deep folders stay where they are
    bool hide_rr_moved = false; // the relocation folder is ".rr_moved"
    bool follow_links = false;  // -f: a link's target goes in under the link's name
    AttributeOverrides overrides;
    std::string system_area; // -G FILE: the first 16 sectors
    std::string input_charset; // as typed; empty: names are UTF-8
    NameCharset charset = NameCharset::utf8;
    std::vector<std::string> excludes;      // -m/-x globs: by name, and by path when they hold a '/'
    std::vector<std::string> exclude_lists; // -exclude-list FILE: files of such globs, one a line
    bool graft_points = false;
    std::vector<std::string> pathspecs; // as typed; see source_set.h
    std::string sort_file;
    bool quiet = false;
    int verbose = 0;
    bool print_size = false;
    bool strict = false; // exit code 3 when a -G IP.BIN's disc will not boot
    std::string output; // "-": standard output
};

// Throws disc::UsageError with a one-line reason for a wrong command line.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string>& arguments);
[[nodiscard]] SessionPlacement parse_session(std::string_view text);
// SOURCE_DATE_EPOCH: decimal seconds since 1970.
[[nodiscard]] std::int64_t parse_source_date_epoch(std::string_view text);

// What follows "usage: ", and the help text after the usage line.
inline constexpr const char* kSynopsis = "mkisofs [options] -o FILE PATHSPEC...";
[[nodiscard]] std::string usage_text();

} // namespace disc::iso
