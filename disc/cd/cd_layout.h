// Sizes and addresses of the self-booting two-session disc that vorlix writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cd {

inline constexpr std::size_t kIsoSectorSize = 2048;   // user data of one ISO 9660 sector
inline constexpr std::size_t kMode2SectorSize = 2336; // mode 2 sector as the container stores it
inline constexpr std::size_t kRawSectorSize = 2352;   // a whole CD sector (audio track)

// The data track's index 1 sits here: 300 audio sectors, 2 run-out, 6750 lead-out,
// 4500 lead-in and the 150-sector pregap of the second session.
inline constexpr std::uint32_t kBootSessionLba = 11702;
inline constexpr std::uint32_t kPregapSectors = 150;
inline constexpr std::uint32_t kAudioTrackSectors = 302; // the silent track of a disc without music

// From the end of the first session to the first user sector of the second: lead-out 6750,
// lead-in 4500 and the next track's pregap 150. The gap is on the disc but not in the image.
inline constexpr std::uint32_t kSessionGapSectors = 11400;
static_assert(kAudioTrackSectors + kSessionGapSectors == kBootSessionLba);
// After a later session the lead-out is shorter: 2250, then lead-in 4500 and pregap 150.
inline constexpr std::uint32_t kLaterSessionGapSectors = 6900;

// The shortest track a disc may hold: 4 seconds at 75 sectors a second.
inline constexpr std::uint32_t kShortestTrackSectors = 300;
inline constexpr std::uint32_t kSectorsPerSecond = 75;
// 99 tracks on a disc (track numbers are two digits), one of them the data track.
inline constexpr std::size_t kMostTracks = 99;
inline constexpr std::size_t kMostAudioTracks = kMostTracks - 1;

// The two layouts vorlix writes. audio/data: audio tracks in session 1, the ISO in session 2.
// data/data: the ISO in session 1 from sector 0; session 2 repeats its system area and volume
// descriptors, for consoles that refuse a disc whose first session is audio.
enum class DiscLayout { audio_data, data_data };

// Session 2 of a data/data disc: copies of the ISO's first sectors, padded to the shortest track.
inline constexpr std::uint32_t kDataDataBootTrackSectors = kShortestTrackSectors;

// Where session 1 of audio tracks of these lengths (from index 1 on) ends: track 1 starts at
// LBA 0, each later one 150 sectors (its pregap) after the one before it ends.
[[nodiscard]] constexpr std::uint64_t audio_session_end(std::span<const std::uint64_t> track_sectors) {
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < track_sectors.size(); ++i)
        end += (i == 0 ? 0 : kPregapSectors) + track_sectors[i];
    return end;
}

// The sectors a burner leaves between session `session` (counted from 1) and the next one.
[[nodiscard]] constexpr std::uint32_t session_gap_after(std::uint32_t session) {
    return session <= 1 ? kSessionGapSectors : kLaterSessionGapSectors;
}

// The first user sector of the session after session `session` (the first unless said), which
// ends at `session_end`: where vorlix puts it, and where the checker expects a burner to.
[[nodiscard]] constexpr std::uint64_t next_session_start(std::uint64_t session_end,
                                                         std::uint32_t session = 1) {
    return session_end + session_gap_after(session);
}

// A CD-R size, by its minutes of audio: the data track must end inside its sectors.
struct DiscCapacity {
    unsigned minutes;
    std::uint32_t sectors;

    // The most ISO sectors on a disc whose other tracks and gaps take `other_sectors` (by default
    // the silent first session and the gap after it).
    [[nodiscard]] constexpr std::uint64_t max_iso_sectors(std::uint64_t other_sectors = kBootSessionLba) const {
        return sectors > other_sectors ? sectors - other_sectors : 0;
    }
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

// "an 80-minute disc", "a 74-minute disc": the disc as messages name it.
[[nodiscard]] inline std::string disc_name(DiscCapacity capacity) {
    return (capacity.minutes == 80 ? "an " : "a ") + std::to_string(capacity.minutes) + "-minute disc";
}

} // namespace cd
