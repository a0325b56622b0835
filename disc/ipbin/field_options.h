// The field options of `ipbin set`, shared with mkdisc: parsed into one HeaderChanges, then
// applied to an IP.BIN held in memory (the logo picture read and converted on the way).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/tool_main.h"
#include "ipbin/header_edit.h"

namespace ipbin {

struct FieldOptions {
    HeaderChanges changes;
    std::optional<std::string> logo_file;
    bool no_logo = false;
};

// --title, --company, --product, --version, --date, --boot-file, --areas, --vga, --windows-ce,
// --peripherals, --disc, --media, --logo FILE and --no-logo, each checked as it is read.
[[nodiscard]] std::vector<disc::ToolOption> field_options(FieldOptions& fields);

// Throws disc::UsageError for options that exclude each other (--logo with --no-logo).
void check_field_options(const FieldOptions& fields);

// A whole file of at most `limit` bytes ("path: 123 bytes, more than the 64 `tool` reads from such a file").
[[nodiscard]] std::vector<std::uint8_t> read_small_file(const std::string& path, std::uint64_t limit,
                                                        const std::string& tool);
// The IP.BIN at `path`, read whole and checked (32,768 bytes, the hardware id): "path: reason".
[[nodiscard]] std::vector<std::uint8_t> read_ip_bin_file(const std::string& path);

// `before` (the IP.BIN read from `ip_bin_path`) with the fields changed. Throws disc::UsageError
// for --logo with --no-logo, and disc::Error naming the file at fault; `warn` is given the line
// about data in the logo area that is no logo, when the logo is replaced or cleared.
[[nodiscard]] std::vector<std::uint8_t> changed_ip_bin(std::span<const std::uint8_t> before,
                                                       const std::string& ip_bin_path, FieldOptions& fields,
                                                       const std::string& tool,
                                                       const std::function<void(const std::string&)>& warn);

} // namespace ipbin
