// The table of IP.BIN header fields ipbin reads and sets: each with its option, its name in
// messages and reports, and where it lies (cd/ip_bin.h). Every field is ASCII, padded with spaces
// to its width.
#pragma once

#include "cd/ip_bin.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ipbin {

struct HeaderField {
    const char* option; // "--title", or "" for a field that is only read
    const char* name;   // "title": in messages ("the title field") and as the JSON key
    cd::IpBinField location;
};

inline constexpr HeaderField kHardwareId{"", "hardware id", cd::kHardwareIdField};
inline constexpr HeaderField kMakerId{"", "maker id", cd::kMakerIdField};
inline constexpr HeaderField kDeviceInfo{"", "device information", cd::kDeviceInfoField};
inline constexpr HeaderField kAreaSymbols{"--areas", "areas", cd::kAreaSymbolsField};
inline constexpr HeaderField kPeripherals{"--peripherals", "peripherals", cd::kPeripheralsField};
inline constexpr HeaderField kProductNumber{"--product", "product number", cd::kProductNumberField};
inline constexpr HeaderField kVersion{"--version", "version", cd::kProductVersionField};
inline constexpr HeaderField kReleaseDate{"--date", "release date", cd::kReleaseDateField};
inline constexpr HeaderField kBootFile{"--boot-file", "boot file", cd::kBootFileField};
inline constexpr HeaderField kCompany{"--company", "company", cd::kCompanyField};
inline constexpr HeaderField kTitle{"--title", "title", cd::kSoftwareNameField};

// The field's bytes as they are (trailing spaces and NULs removed).
[[nodiscard]] std::string read_field(std::span<const std::uint8_t> ip_bin, const HeaderField& field);

// Writes `text` (at most the field's width) and pads it with spaces.
void write_field(std::span<std::uint8_t> ip_bin, const HeaderField& field, std::string_view text);

} // namespace ipbin
