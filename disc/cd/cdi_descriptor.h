// The descriptor at the end of a CDI image (format version 0x80000006): sessions, tracks
// and the disc block, written field by field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cd/cd_layout.h"

namespace cd {

inline constexpr std::uint32_t kCdiVersion = 0x80000006u;

enum class TrackMode : std::uint32_t { audio = 0, mode1 = 1, mode2 = 2 };
enum class SectorSizeCode : std::uint32_t {
    bytes2048 = 0,
    bytes2336 = 1,
    bytes2352 = 2,
    bytes2368 = 3,
    bytes2448 = 4
};
enum class SessionType : std::uint8_t { audio = 0, cd_rom = 1, cd_rom_xa = 2 };

[[nodiscard]] std::uint32_t sector_size_of(SectorSizeCode code);

struct CdiTrack {
    TrackMode mode = TrackMode::audio;
    SectorSizeCode size_code = SectorSizeCode::bytes2352;
    std::uint32_t pregap = 0;    // sectors stored before index 1
    std::uint32_t length = 0;    // sectors from index 1 on
    std::uint32_t start_lba = 0; // LBA of index 1
    std::uint32_t control = 0;   // 0 audio, 4 data

    [[nodiscard]] std::uint32_t total_length() const { return pregap + length; }
    [[nodiscard]] std::uint64_t stored_bytes() const {
        return std::uint64_t{total_length()} * sector_size_of(size_code);
    }
};

struct CdiSession {
    SessionType type = SessionType::audio;
    std::vector<CdiTrack> tracks;
};

struct CdiDisc {
    std::string image_name; // base name of the image file, informative only
    std::string volume_id;
    std::vector<CdiSession> sessions;
    std::uint32_t disc_end_lba = 0; // end of the last track
    std::uint32_t capacity_sectors = kDefaultDiscCapacity.sectors; // of the medium; readers skip it

    [[nodiscard]] std::size_t track_count() const;
};

// The two-session "audio/data" disc that boots: audio tracks of these lengths (from index 1 on,
// each after a 150-sector pregap) in session 1, and the ISO as a mode 2 track in session 2, at
// the start the sector arithmetic of cd_layout.h gives.
[[nodiscard]] CdiDisc audio_data_disc(std::span<const std::uint32_t> audio_sectors, std::uint32_t iso_sectors,
                                      const std::string& image_name, const std::string& volume_id,
                                      DiscCapacity capacity = kDefaultDiscCapacity);
// The same with one silent 302-sector track: the ISO at LBA 11702.
[[nodiscard]] CdiDisc audio_data_disc(std::uint32_t iso_sectors, const std::string& image_name,
                                      const std::string& volume_id,
                                      DiscCapacity capacity = kDefaultDiscCapacity);

// The "data/data" disc: the ISO as a mode 2 track at LBA 0 in session 1, and in session 2 a mode 2
// track of kDataDataBootTrackSectors that repeats its first sectors.
[[nodiscard]] CdiDisc data_data_disc(std::uint32_t iso_sectors, const std::string& image_name,
                                     const std::string& volume_id, DiscCapacity capacity = kDefaultDiscCapacity);

// The whole descriptor, the closing version and descriptor size included.
[[nodiscard]] std::vector<std::uint8_t> build_cdi_descriptor(const CdiDisc& disc);

} // namespace cd
