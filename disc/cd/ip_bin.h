// The IP.BIN initial program: 16 sectors that open the boot session, with a text header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cd {

inline constexpr std::size_t kIpBinSize = 32768;
inline constexpr std::string_view kHardwareId = "SEGA SEGAKATANA ";

// Header fields: offsets and lengths of the ASCII, space-padded texts.
struct IpBinField {
    std::size_t offset;
    std::size_t length;
};
inline constexpr IpBinField kHardwareIdField{0x000, 16};
inline constexpr IpBinField kMakerIdField{0x010, 16};
inline constexpr IpBinField kDeviceInfoField{0x020, 16};
inline constexpr IpBinField kAreaSymbolsField{0x030, 8};
inline constexpr IpBinField kPeripheralsField{0x038, 8};
inline constexpr IpBinField kProductNumberField{0x040, 10};
inline constexpr IpBinField kProductVersionField{0x04A, 6};
inline constexpr IpBinField kReleaseDateField{0x050, 16};
inline constexpr IpBinField kBootFileField{0x060, 16};
inline constexpr IpBinField kCompanyField{0x070, 16};
inline constexpr IpBinField kSoftwareNameField{0x080, 128};

// The device-info CRC covers the product number and version (bytes 0x40-0x4F).
inline constexpr IpBinField kDeviceCrcCoverage{0x040, 16};

// True when `bytes` begins with the hardware id.
[[nodiscard]] bool starts_with_hardware_id(std::span<const std::uint8_t> bytes);

// CRC-16, initial value 0xFFFF, polynomial 0x1021, most significant bit first.
[[nodiscard]] std::uint16_t device_info_crc(std::span<const std::uint8_t> header);

// The check value as the device-info field writes it: four upper-case hex digits (0x2BF2 -> "2BF2").
[[nodiscard]] std::string device_info_check_text(std::uint16_t check);

// The four hex digits that open the device-info field, or nothing when they are not hex.
[[nodiscard]] std::optional<std::uint16_t> stated_device_info_crc(std::span<const std::uint8_t> header);

// A header field with its trailing spaces (and NULs) removed.
[[nodiscard]] std::string header_text(std::span<const std::uint8_t> header, IpBinField field);

} // namespace cd
