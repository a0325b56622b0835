// The device-information field (0x20, 16 characters): the check value, the media and which disc
// of a set this is, as "2BF2 CD-ROM1/1". The check value is a CRC-16 over the product number and
// version (cd/ip_bin.h: device_info_crc), in four upper-case hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ipbin {

struct DiscNumber {
    unsigned number = 1; // this disc
    unsigned count = 1;  // of how many
    friend bool operator==(const DiscNumber&, const DiscNumber&) = default;
};

struct DeviceInfo {
    std::optional<std::uint16_t> stated_check; // the four hex digits, when they are hex
    std::string media;                        // "CD-ROM"; the text between the check value and the disc
    std::optional<DiscNumber> disc;           // "1/1" at the end of the field
};

[[nodiscard]] DeviceInfo read_device_info(std::span<const std::uint8_t> ip_bin);

// Writes the check value computed from the product number and version into the first four
// characters of the field; the rest stays.
void write_check_value(std::span<std::uint8_t> ip_bin);

// Rewrites the field as check value, space, media and disc ("2BF2 GD-ROM2/3"), space-padded.
// The media is one of media_names(); the result must fit in 16 characters (it always does for
// discs up to 99).
void write_device_info(std::span<std::uint8_t> ip_bin, std::string_view media, DiscNumber disc);

// The media the field may name, as written: "CD-ROM", "GD-ROM", "MIL CD".
[[nodiscard]] std::span<const std::string_view> media_names();

} // namespace ipbin
