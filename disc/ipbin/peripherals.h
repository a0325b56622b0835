// The peripherals field (0x38): a 28-bit set of flags written as 7 hex digits. The sixth digit
// (0x3D) holds the VGA flag, the seventh (0x3E) the Windows CE flag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ipbin {

inline constexpr std::uint32_t kWindowsCeFlag = 1u << 0;
inline constexpr std::uint32_t kVgaFlag = 1u << 4;
inline constexpr std::uint32_t kPeripheralBitsMask = 0x0FFFFFFF;

struct PeripheralFlag {
    std::uint32_t bit;
    const char* key;  // for JSON: "vga"
    const char* name; // for people: "VGA"
};

// Every named flag, VGA and Windows CE first, then from the lowest bit up.
[[nodiscard]] std::span<const PeripheralFlag> peripheral_flags();

// The flags as read from the field, or nothing when it does not open with 7 hex digits.
[[nodiscard]] std::optional<std::uint32_t> read_peripherals(std::span<const std::uint8_t> ip_bin);

// Writes the flags as 7 upper-case hex digits, then a space.
void write_peripherals(std::span<std::uint8_t> ip_bin, std::uint32_t flags);

// "E000F10"
[[nodiscard]] std::string peripherals_hex(std::uint32_t flags);

} // namespace ipbin
