// Everything `ipbin show` tells about an IP.BIN, decoded from its bytes.
#pragma once

#include "ipbin/areas.h"
#include "ipbin/device_info.h"
#include "ipbin/logo.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ipbin {

struct HeaderReport {
    // Field texts as stored, trailing spaces removed (they may hold any byte).
    std::string hardware_id;
    std::string maker_id;
    std::string device_info;
    std::string area_symbols;
    std::string peripherals_text;
    std::string product_number;
    std::string version;
    std::string release_date;
    std::string boot_file;
    std::string company;
    std::string title;

    DeviceInfo device;                          // the device information, decoded
    std::uint16_t computed_check = 0;           // what the product number and version give
    AreaSet areas;                              // the regions whose letter is in its place
    std::vector<Region> areas_with_wrong_text;  // slots that disagree with `areas`
    std::optional<std::uint32_t> peripherals;   // none when the field is not 7 hex digits
    LogoInfo logo;

    [[nodiscard]] bool check_matches() const { return device.stated_check == computed_check; }
};

// Reads a checked IP.BIN (header_edit.h: require_ip_bin).
[[nodiscard]] HeaderReport read_header_report(std::span<const std::uint8_t> ip_bin);

} // namespace ipbin
