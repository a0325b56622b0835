// Reads the layout of a CDI image the way disc readers do: the descriptor found from the
// file's last 8 bytes, its sessions and tracks, and where each track's sectors are stored.
// Every offset and length taken from the file is checked; a damaged or unknown descriptor
// is refused with a disc::Error that names the image and what is wrong.
#pragma once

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
};

struct CdiTrackLayout {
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
    // LBA of the first stored sector; the pregap may begin before LBA 0 only on a damaged image.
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

[[nodiscard]] CdiLayout read_cdi_layout(const ImageSource& image);

// The track whose stored sectors hold `lba`, if any.
[[nodiscard]] const CdiTrackLayout* track_holding(const CdiLayout& layout, std::uint32_t lba);

// The last session's first data track: the one a console boots from.
[[nodiscard]] const CdiTrackLayout* boot_track(const CdiLayout& layout);

} // namespace cd
