// Sizes and addresses of the self-booting two-session disc that vorlix writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace cd {

inline constexpr std::size_t kIsoSectorSize = 2048;   // user data of one ISO 9660 sector
inline constexpr std::size_t kMode2SectorSize = 2336; // mode 2 sector as the container stores it
inline constexpr std::size_t kRawSectorSize = 2352;   // a whole CD sector (audio track)

// The data track's index 1 sits here: 300 audio sectors, 2 run-out, 6750 lead-out,
// 4500 lead-in and the 150-sector pregap of the second session.
inline constexpr std::uint32_t kBootSessionLba = 11702;
inline constexpr std::uint32_t kPregapSectors = 150;
inline constexpr std::uint32_t kAudioTrackSectors = 302;

// A CD-R size, by its minutes of audio: the data track must end inside its sectors.
struct DiscCapacity {
    unsigned minutes;
    std::uint32_t sectors;

    // The most ISO sectors after the first session.
    [[nodiscard]] constexpr std::uint32_t max_iso_sectors() const { return sectors - kBootSessionLba; }
};

// The sizes an image can be made for, smallest first (75 sectors a second).
inline constexpr std::array<DiscCapacity, 4> kDiscCapacities{
    {{74, 333000}, {80, 360000}, {90, 405000}, {99, 445500}}};
inline constexpr DiscCapacity kDefaultDiscCapacity = kDiscCapacities[1]; // 80 minutes

// The capacity of that many minutes, if it is one of kDiscCapacities.
[[nodiscard]] constexpr std::optional<DiscCapacity> disc_capacity_of(unsigned minutes) {
    for (const DiscCapacity& capacity : kDiscCapacities)
        if (capacity.minutes == minutes)
            return capacity;
    return std::nullopt;
}

} // namespace cd
