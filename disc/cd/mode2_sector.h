// Mode 2 form 1 sectors as the CDI container stores them: 2336 bytes from the subheader
// on (the 12-byte sync and the 4-byte header are not stored).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cd/cd_layout.h"
#include "cd/ecc.h"

namespace cd {

inline constexpr std::size_t kSubheaderSize = 8;
inline constexpr std::size_t kMode2UserDataOffset = 8;
inline constexpr std::size_t kMode2EdcOffset = 2056;
inline constexpr std::size_t kMode2EccPOffset = 2060;
inline constexpr std::size_t kMode2EccQOffset = 2232;

// Submode bit 3: data; bit 5 (form 2) clear: form 1.
inline constexpr std::uint8_t kSubmodeDataForm1 = 0x08;

// Encodes sectors one after another; holds the scratch block the parity is computed in.
class Mode2Form1Encoder {
  public:
    void encode(std::span<const std::uint8_t, kIsoSectorSize> user_data,
                std::span<std::uint8_t, kMode2SectorSize> sector);

  private:
    // The 4-byte header (zero for mode 2 as far as the parity goes) followed by the stored sector.
    alignas(16) std::array<std::uint8_t, kEccBlockSize> block_{};
};

} // namespace cd
