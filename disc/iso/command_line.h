// The builder's command line: `mkisofs -C last,next -V NAME -joliet -rock -l -o OUT SRC`,
// options in any order, -J and -R as short forms; everything else is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace disc::iso {

struct SessionPlacement {
    std::uint32_t previous_start = 0; // last: only checked, no earlier session is imported
    std::uint32_t start = 0;          // next: the disc sector of the image's first byte
};

struct CommandLine {
    bool help = false;
    bool version = false;
    SessionPlacement session;
    std::string volume_name;
    bool joliet = false;
    bool rock_ridge = false;
    bool long_names = false;
    std::string output;
    std::string source;
};

// Throws disc::UsageError with a one-line reason for a wrong command line.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string>& arguments);
[[nodiscard]] SessionPlacement parse_session(std::string_view text);
// SOURCE_DATE_EPOCH: decimal seconds since 1970.
[[nodiscard]] std::int64_t parse_source_date_epoch(std::string_view text);

// The help text that follows the usage line.
[[nodiscard]] std::string usage_text();

} // namespace disc::iso
