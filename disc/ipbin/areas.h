// The areas a disc starts in: the area symbols (0x30, 8 characters, one place each: J for Japan
// and the rest of East Asia, U for the USA and Canada, E for Europe, a space where the disc is
// not meant to start), and the area texts of the area protection at 0x3700: eight 32-byte slots,
// each two SH-4 instructions (a branch to the next slot and a no-op, 4 bytes) and 28 characters,
// slot 0 for Japan, 1 for the USA, 2 for Europe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ipbin {

enum class Region { japan = 0, usa = 1, europe = 2 };
inline constexpr std::array<Region, 3> kRegions = {Region::japan, Region::usa, Region::europe};

inline constexpr std::size_t kAreaTextsOffset = 0x3700;
inline constexpr std::size_t kAreaSlotSize = 32;
inline constexpr std::size_t kAreaSlotCount = 8;
inline constexpr std::size_t kAreaSlotCodeSize = 4;
inline constexpr std::size_t kAreaTextSize = kAreaSlotSize - kAreaSlotCodeSize;

struct AreaSet {
    bool japan = false;
    bool usa = false;
    bool europe = false;
    [[nodiscard]] bool has(Region region) const;
    void set(Region region, bool on);
    friend bool operator==(const AreaSet&, const AreaSet&) = default;
};

[[nodiscard]] char region_letter(Region region);      // 'J'
[[nodiscard]] const char* region_name(Region region); // "Japan"
[[nodiscard]] const char* region_key(Region region);  // "japan", for JSON
// The text of a region's slot: "For JAPAN,TAIWAN,PHILIPINES." (space-padded to 28 when written).
[[nodiscard]] std::string_view region_text(Region region);

// The regions whose letter stands in its own place of the area symbols.
[[nodiscard]] AreaSet read_area_symbols(std::span<const std::uint8_t> ip_bin);
// "JUE", " U ", "  E" and so on, space-padded to 8.
void write_area_symbols(std::span<std::uint8_t> ip_bin, AreaSet areas);

// Writes the text of slots 0 to 2: a region's text when it is in `areas`, spaces otherwise. The
// first four bytes of each slot, and slots 3 to 7, stay as they are.
void write_area_texts(std::span<std::uint8_t> ip_bin, AreaSet areas);

// The regions whose slot does not hold what write_area_texts would write for `areas`.
[[nodiscard]] std::vector<Region> regions_with_wrong_text(std::span<const std::uint8_t> ip_bin, AreaSet areas);

} // namespace ipbin
