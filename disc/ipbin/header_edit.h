// Changing an IP.BIN: the fields `ipbin set` was given, the area texts with the areas, the logo,
// and the check value on every write. Nothing else is touched: from 0x100 on, only the area texts
// (slots 0 to 2 at 0x3700) and the logo area (0x3820, 8,192 bytes) can change.
#pragma once

#include "ipbin/areas.h"
#include "ipbin/device_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ipbin {

enum class LogoChange { keep, replace, clear };

// Values already checked by field_rules.h (and the logo by logo.h: logo_from_file).
struct HeaderChanges {
    std::optional<std::string> title;
    std::optional<std::string> company;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> date;
    std::optional<std::string> boot_file;
    std::optional<AreaSet> areas;          // also rewrites the area texts
    std::optional<std::uint32_t> peripherals;
    std::optional<bool> vga;               // applied after peripherals
    std::optional<bool> windows_ce;        // applied after peripherals
    std::optional<DiscNumber> disc;
    std::optional<std::string> media;
    LogoChange logo = LogoChange::keep;
    std::vector<std::uint8_t> logo_mr;     // for LogoChange::replace
};

// Whether `bytes` is an IP.BIN ipbin works on: 32,768 bytes that start with the hardware id.
// Throws disc::Error with the reason otherwise (wrong_size_reason, or the missing hardware id).
void require_ip_bin(std::span<const std::uint8_t> bytes);
// "1,234 bytes; an IP.BIN is exactly 32,768 bytes"
[[nodiscard]] std::string wrong_size_reason(std::uint64_t size);

// Applies the changes to a checked IP.BIN, then writes the check value. With media or disc the
// device information is rewritten as "CCCC MEDIAx/y"; the other one is kept from the field (or
// CD-ROM, 1/1 when the field holds none).
void apply_changes(std::span<std::uint8_t> ip_bin, const HeaderChanges& changes);

// The names of the parts that differ between two IP.BINs, for the summary line: the fields in
// header order ("media", "disc", "areas", "title"...), then "area texts", "logo" and "check value".
// The media and the disc are named by what they read as; when the rest of the device information
// changed but both read the same, it is "device information".
[[nodiscard]] std::vector<std::string> changed_parts(std::span<const std::uint8_t> before,
                                                     std::span<const std::uint8_t> after);

} // namespace ipbin
