// Sizes and addresses of the self-booting two-session disc that vorlix writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cd {

inline constexpr std::size_t kIsoSectorSize = 2048;   // user data of one ISO 9660 sector
inline constexpr std::size_t kMode2SectorSize = 2336; // mode 2 sector as the container stores it
inline constexpr std::size_t kRawSectorSize = 2352;   // a whole CD sector (audio track)

// The data track's index 1 sits here: 300 audio sectors, 2 run-out, 6750 lead-out,
// 4500 lead-in and the 150-sector pregap of the second session.
inline constexpr std::uint32_t kBootSessionLba = 11702;
inline constexpr std::uint32_t kPregapSectors = 150;
inline constexpr std::uint32_t kAudioTrackSectors = 302;

// An 80-minute CD-R; the data track must end inside it.
inline constexpr std::uint32_t kDiscCapacitySectors = 360000;
inline constexpr std::uint32_t kMaxIsoSectors = kDiscCapacitySectors - kBootSessionLba;

} // namespace cd
