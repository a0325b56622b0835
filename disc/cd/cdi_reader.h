// Reads the layout of a CDI image the way disc readers do: the descriptor found from the
// file's last 8 bytes, its sessions and tracks, and where each track's sectors are stored.
// Every offset and length taken from the file is checked; a damaged or unknown descriptor
// is refused with a disc::Error that names the image and what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cd/cdi_descriptor.h"
#include "cd/sector_check.h"

namespace cd {

// A whole image read through its owner's file object or a buffer.
struct ImageSource {
    std::string path;
    std::uint64_t size = 0; // bytes
    std::function<void(std::uint64_t offset, std::span<std::uint8_t> buffer)> read_at;
    // Only for an image held in memory: `size` bytes at `offset` in place, so that checking
    // them copies nothing. The caller keeps within the image.
    std::function<std::span<const std::uint8_t>(std::uint64_t offset, std::size_t size)> view;
};

struct CdiTrackLayout {
    std::uint32_t number = 0;       // on the disc, from 1 (tracks are numbered across sessions)
    std::uint32_t session = 0;      // from 0
    std::uint32_t mode = 0;         // 0 audio, 1 mode 1, 2 mode 2
    std::uint32_t sector_size = 0;  // stored bytes per sector
    std::uint32_t pregap = 0;       // sectors stored before index 1
    std::uint32_t length = 0;       // sectors from index 1 on
    std::uint32_t start_lba = 0;    // LBA of index 1
    std::uint64_t data_offset = 0;  // file offset of the first stored sector (the pregap's)

    [[nodiscard]] bool is_data() const { return mode != 0; }
    [[nodiscard]] std::uint32_t total_length() const { return pregap + length; }
    [[nodiscard]] std::uint64_t stored_bytes() const { return std::uint64_t{total_length()} * sector_size; }
    // The LBA after the track's last sector.
    [[nodiscard]] std::uint64_t end_lba() const { return std::uint64_t{start_lba} + length; }
    // LBA of the first stored sector: before LBA 0 only for track 1's pregap (from LBA -150 on);
    // read_cdi_layout refuses any other.
    [[nodiscard]] std::int64_t first_lba() const { return std::int64_t{start_lba} - pregap; }
    [[nodiscard]] StoredSectorLayout stored_layout() const;
    // Where the 2048 bytes of user data sit in a stored sector of this track.
    [[nodiscard]] std::size_t user_data_offset() const;
};

struct CdiLayout {
    std::uint32_t version = 0;
    std::uint64_t descriptor_offset = 0;
    std::vector<std::vector<CdiTrackLayout>> sessions;
};

// Versions whose descriptor layout this reader knows; others are refused by name.
[[nodiscard]] bool is_supported_cdi_version(std::uint32_t version);

// Whether the image is an ISO 9660 image (a primary volume descriptor at sector 16): what a user
// may hand to a command that wants a CDI image.
[[nodiscard]] bool holds_iso_volume(const ImageSource& image);
// Whether the image ends as a CDI image does: a known version and a descriptor size that fits.
[[nodiscard]] bool ends_as_cdi_image(const ImageSource& image);

// Reads the descriptor and nothing else. A track that ends past the largest disc (99 minutes), a
// pregap that would start before the disc does (see first_lba),
// or tracks that together store more sectors than it holds, are refused here, so that the
// work done on an image follows what a disc can hold rather than what a descriptor declares.
[[nodiscard]] CdiLayout read_cdi_layout(const ImageSource& image);

// The track whose stored sectors hold `lba`, if any.
[[nodiscard]] const CdiTrackLayout* track_holding(const CdiLayout& layout, std::uint32_t lba);

// The last session's first data track: the one a console boots from.
[[nodiscard]] const CdiTrackLayout* boot_track(const CdiLayout& layout);

// The self-booting layouts: audio tracks in session 1 and a data track in session 2
// ("audio/data"), or a data track in each of the two sessions ("data/data").
enum class DiscLayoutKind { audio_data, data_data, other };
[[nodiscard]] DiscLayoutKind layout_kind(const CdiLayout& layout);
[[nodiscard]] const char* layout_kind_name(DiscLayoutKind kind); // "audio/data", "data/data", "other"

// The LBA after the last sector of the image's last track: the part of a disc it needs.
[[nodiscard]] std::uint64_t disc_end_lba(const CdiLayout& layout);

// Where an LBA lies on the disc an image describes.
struct DiscPlace {
    enum class Kind {
        data_track,       // stored in a data track (its pregap included)
        audio_track,      // stored in an audio track
        between_sessions, // in the lead-out and lead-in between two sessions: nothing is there
        between_tracks,   // before the first track, or in a hole the descriptor leaves between tracks
        past_the_end,     // after the last track of the image
    };
    Kind kind = Kind::past_the_end;
    const CdiTrackLayout* track = nullptr; // the track holding it, for data_track and audio_track
    std::uint32_t session_before = 0;      // between_sessions: the session that ends before it, from 0
};
[[nodiscard]] DiscPlace place_of(const CdiLayout& layout, std::uint64_t lba);

// The same place in words: "in audio track 2", "in the gap between sessions 1 and 2",
// "past the end of the image (its last track ends at LBA 12000)".
[[nodiscard]] std::string describe_place(const CdiLayout& layout, const DiscPlace& place);

} // namespace cd
