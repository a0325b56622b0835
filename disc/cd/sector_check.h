// Checks one stored data sector the way a drive does before it corrects anything: the EDC
// over the sector and every P and Q syndrome of its error correction code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cd/ecc.h"

namespace cd {

// How a data track stores its sectors.
enum class StoredSectorLayout {
    user_data_only, // 2048 bytes: no error codes to check
    mode2,          // 2336 bytes from the subheader on (sync and header not stored)
    raw_mode1,      // 2352 bytes (or more, with subchannel data after them): sync, header, data, codes
    raw_mode2,      // 2352 bytes (or more) of mode 2
};

// The sector's faults, one bit each; 0 when the sector is sound.
enum SectorFault : unsigned {
    kSectorSound = 0,
    kSectorBadSync = 1u << 0,   // raw sector without the 12-byte sync pattern or with another mode
    kSectorBadEdc = 1u << 1,    // the EDC does not match
    kSectorBadEccP = 1u << 2,   // a P syndrome is not zero
    kSectorBadEccQ = 1u << 3,   // a Q syndrome is not zero
};

inline constexpr std::size_t kRawSyncSize = 12;
inline constexpr std::size_t kRawHeaderSize = 4;

// Checks sectors one after another, where they lie.
class SectorChecker {
  public:
    // `stored` holds at least the layout's stored size (2336 or 2352 bytes).
    [[nodiscard]] unsigned check(StoredSectorLayout layout, std::span<const std::uint8_t> stored);

  private:
    [[nodiscard]] unsigned check_mode2_body(const std::uint8_t* body);
    [[nodiscard]] unsigned check_mode1_raw(const std::uint8_t* raw);
    // The header (zero for mode 2) and the sector from its subheader or user data on.
    [[nodiscard]] static unsigned check_ecc(const std::uint8_t* header, const std::uint8_t* body);
};

// Bytes a layout needs of each stored sector.
[[nodiscard]] std::size_t checked_bytes(StoredSectorLayout layout);

} // namespace cd
